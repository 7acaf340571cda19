#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view toString(LogLevel level);

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string message; // exactly as written, UTF-8 bytes untouched
};

// The system log of the kit: every line goes to stderr (unless switched off)
// and, when asked, to syslog. Thread-safe.
class Log {
public:
    static constexpr std::string_view kitSubsystem = "VorlenBluetoothSDK";

    static void write(LogLevel level, std::string_view subsystem, std::string_view category,
                      std::string_view message);

    static void setStderr(bool on);
    static void setSyslog(bool on);
    static void setMinimumLevel(LogLevel level);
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
