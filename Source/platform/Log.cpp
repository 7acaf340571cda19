/*
 * Sends each log line through one function, which escapes the message and then, under a single
 * mutex, hands it to the live captures, stderr and syslog as the shared state directs. Captures
 * enter that state on construction and leave it on destruction, and the same mutex guards their
 * entries, so they can be read while other threads log. The mutex is not recursive: nothing called
 * from inside the write may log or use a capture's locking methods.
 */
#include "vorlen/platform/Log.hpp"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vorlen {
namespace {

struct LogState {
    std::mutex mutex;
    bool toStderr = true;
    bool toSyslog = false;
    bool syslogOpen = false;
    // Non-owning pointers; a capture takes itself out in its destructor.
    std::vector<LogCapture*> captures;
};

LogState& state()
{
    static LogState s;
    return s;
}

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    // Reached just for a value outside the enumerators, as a cast could produce.
    return LOG_INFO;
}

std::string timestamp()
{
    // Real wall time on purpose: a log line's stamp is for people reading it.
    auto now = std::chrono::system_clock::now();
    auto t = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part within the current second: 1234567 ms leaves 567.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

bool needsEscape(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // 0xC2 and 0xE2 are UTF-8 lead bytes that may start a C1 control or U+2028/U+2029. The
        // test is coarse: a euro sign (E2 82 AC) also takes the slow path but comes out unchanged.
        if (c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2)
            return true;
    }
    return false;
}

void appendUnicodeEscape(std::string& out, unsigned code)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", code);
    out += buf;
}

} // namespace

std::string escapeControlCharacters(std::string_view text)
{
    if (!needsEscape(text)) // the common case: nothing to copy twice
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Past the end this gives 0, which matches no continuation byte, so a lead byte cut off at
        // the end is copied as it is.
        auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            appendUnicodeEscape(out, c);
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) { // C1: U+0080 to U+009F
            // After 0xC2 the second byte equals the code point: C2 85 is U+0085. The extra step of
            // i then skips that byte.
            appendUnicodeEscape(out, next(1));
            i += 1;
        } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) { // U+2028, U+2029
            appendUnicodeEscape(out, next(2) == 0xA8 ? 0x2028 : 0x2029);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string_view toString(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "info";
}

void Log::write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view raw)
{
    // Escaped here, once, so that no caller can forget it: names, network names and values from peers reach
    // many lines.
    const auto escaped = escapeControlCharacters(raw);
    const std::string_view message = escaped;
    auto& s = state();
    // Held until the outputs are done, so lines from several threads do not mix and a capture
    // cannot leave the list while it records.
    std::lock_guard lock(s.mutex);
    if (!s.captures.empty()) {
        LogEntry e{std::string(subsystem), std::string(category), level, std::string(message)};
        for (auto* c : s.captures)
            c->record(e);
    }
    if (s.toStderr) {
        auto line = timestamp() + " [" + std::string(subsystem) + ":" + std::string(category) + "] " +
                    std::string(toString(level)) + " " + std::string(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (s.toSyslog) {
        if (!s.syslogOpen) {
            // openlog may keep the pointer to the name, so the string must live on, as a literal
            // does.
            openlog("VorlenBluetoothSDK", LOG_PID, LOG_USER);
            s.syslogOpen = true;
        }
        std::string text(message);
        ::syslog(syslogPriority(level), "[%.*s] %s", static_cast<int>(category.size()), category.data(), text.c_str());
    }
}

void Log::setStderr(bool on)
{
    std::lock_guard lock(state().mutex);
    state().toStderr = on;
}

void Log::setSyslog(bool on)
{
    std::lock_guard lock(state().mutex);
    state().toSyslog = on;
}

Logger::Logger(std::string category, std::string subsystem)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

LogCapture::LogCapture(bool quiet) : quiet_(quiet)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
    // Saved before quiet switches stderr off. A nested quiet capture saves and restores false, so
    // captures must end in reverse order for the outermost to bring back the first setting.
    wasStderr_ = s.toStderr;
    if (quiet_)
        s.toStderr = false;
}

LogCapture::~LogCapture()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
    if (quiet_)
        s.toStderr = wasStderr_;
}

// Takes no lock, because Log::write already holds the mutex and locking it again would deadlock.
void LogCapture::record(const LogEntry& entry)
{
    entries_.push_back(entry);
}

std::vector<LogEntry> LogCapture::entries() const
{
    std::lock_guard lock(state().mutex);
    return entries_;
}

std::vector<std::string> LogCapture::messages() const
{
    std::lock_guard lock(state().mutex);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_)
        out.push_back(e.message);
    return out;
}

bool LogCapture::contains(std::string_view substring) const
{
    return count(substring) > 0;
}

// Counts entries, not occurrences: a message "ab ab" counts once for "ab", and an empty substring
// matches each entry. Messages arrive escaped from Log::write, so searching for a real line break
// finds nothing.
std::size_t LogCapture::count(std::string_view substring) const
{
    std::lock_guard lock(state().mutex);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.message.find(substring) != std::string::npos;
    }));
}

void LogCapture::clear()
{
    std::lock_guard lock(state().mutex);
    entries_.clear();
}

} // namespace vorlen
