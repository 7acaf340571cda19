#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

enum class LogLevel { debug, info, notice, error, fault };

// `text` with line breaks, tabs, the other C0 and C1 control characters, DEL and U+2028/U+2029 written as
// visible escapes ("\n", "\r", "\t", "\u001B", "\u0085", "\u2028"), so that a value from outside cannot
// break a log line or forge another one. Every other byte, valid UTF-8 or not, is kept as it is.
std::string escapeControlCharacters(std::string_view text);

std::string_view toString(LogLevel level);

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string message; // as written, UTF-8 bytes untouched but for escaped control characters
};

// The system log of the kit: every line goes to stderr (unless switched off)
// and, when asked, to syslog. Thread-safe.
class Log {
public:
    static constexpr std::string_view kitSubsystem = "VorlenBluetoothSDK";

    // The message is written as one line: control characters are escaped (escapeControlCharacters).
    static void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message);

    static void setStderr(bool on);
    static void setSyslog(bool on);
};

// A log bound to one subsystem and category.
class Logger {
public:
    explicit Logger(std::string category, std::string subsystem = std::string(Log::kitSubsystem));

    void debug(std::string_view message) const { Log::write(LogLevel::debug, subsystem_, category_, message); }
    void info(std::string_view message) const { Log::write(LogLevel::info, subsystem_, category_, message); }
    void notice(std::string_view message) const { Log::write(LogLevel::notice, subsystem_, category_, message); }
    void error(std::string_view message) const { Log::write(LogLevel::error, subsystem_, category_, message); }
    void fault(std::string_view message) const { Log::write(LogLevel::fault, subsystem_, category_, message); }

private:
    std::string subsystem_;
    std::string category_;
};

// Collects every entry written while it is alive (captures nest; each sees all
// entries). Output to stderr goes on unless `quiet` is set.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view substring) const;
    std::size_t count(std::string_view substring) const;
    void clear();

    // Internal: called by Log::write.
    void record(const LogEntry& entry);

private:
    bool quiet_;
    mutable std::vector<LogEntry> entries_;
    bool wasStderr_ = true;
};

} // namespace vorlen
