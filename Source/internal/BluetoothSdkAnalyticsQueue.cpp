#include "vorlen/internal/BluetoothSdkAnalyticsQueue.hpp"

#include "vorlen/internal/JsonBody.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace vorlen {

namespace fs = std::filesystem;

SendOutcome sendOutcomeFromHttpStatus(int status)
{
    if (status >= 200 && status <= 299)
        return SendOutcome::delivered;
    if (status == 408 || status == 429)
        return SendOutcome::retry;
    if (status >= 400 && status <= 499)
        return SendOutcome::discard;
    return SendOutcome::retry;
}

namespace {

// Writes the whole file next to its final place, flushes it to disk, then renames it over the old one: a
// crash at any point leaves either the old file or the new one, never a mix.
bool writeAtomically(const fs::path& file, const std::string& contents)
{
    auto temp = file;
    temp += ".tmp";
    // The system's reason ("No space left on device") goes to the log; the queue itself goes on without the file.
    const auto report = [&](int reason) {
        Logger("Analytics").error("cannot write " + temp.string() + ": " + std::strerror(reason));
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        report(errno);
        return false;
    }
    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    int reason = 0;
    while (left > 0) {
        auto n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = errno;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) {
        reason = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        reason = errno;
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        reason = errno;
        ok = false;
    }
    if (!ok) {
        report(reason);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool onlySpacesAndTabs(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// An entry kept for a later drain whose time lies ahead of `nowMs` (the clock was set back since it was queued)
// takes the present time: it is kept for one age limit from now, neither dropped nor kept for ever.
void restampIfAhead(nlohmann::json& entry, std::int64_t nowMs)
{
    auto at = entry.find("enqueued_at");
    if (at != entry.end() && at->is_number() && std::round(at->get<double>() * 1000.0) > static_cast<double>(nowMs))
        *at = static_cast<double>(nowMs) / 1000.0;
}

} // namespace

std::optional<fs::path> BluetoothSdkAnalyticsQueue::defaultFileURL()
{
    auto support = Paths::applicationSupport();
    if (support.empty())
        return std::nullopt;
    return support / "VorlenBluetoothSdk" / std::string(fileName);
}

BluetoothSdkAnalyticsQueue::BluetoothSdkAnalyticsQueue(fs::path fileURL, int maxEntries, double maxAge)
    : fileURL_(std::move(fileURL)), maxEntries_(maxEntries), maxAge_(maxAge)
{
}

std::vector<nlohmann::json> BluetoothSdkAnalyticsQueue::read() const
{
    std::ifstream in(fileURL_, std::ios::binary);
    if (!in)
        return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseEntries(text);
}

std::vector<nlohmann::json> BluetoothSdkAnalyticsQueue::parseEntries(std::string_view text)
{
    std::vector<nlohmann::json> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty() || onlySpacesAndTabs(line))
            continue;
        // Each line stands alone: a torn or corrupt line (bad JSON, bytes that are not UTF-8) is skipped and
        // the others are kept.
        auto read = readJson(line);
        if (read.ok() && read.value.is_object())
            entries.push_back(std::move(read.value));
    }
    return entries;
}

void BluetoothSdkAnalyticsQueue::write(const std::vector<nlohmann::json>& entries) const
{
    std::error_code ec;
    if (entries.empty()) {
        fs::remove(fileURL_, ec);
        return;
    }
    // A bare file name lives in the working folder, which needs no creating (and "" cannot be created).
    if (auto folder = fileURL_.parent_path(); !folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec)
            return;
    }
    std::string contents;
    for (const auto& entry : entries) {
        if (auto line = compactJsonObject(entry)) {
            contents += *line;
            contents += '\n';
        }
    }
    if (contents.empty())
        contents = "\n";
    writeAtomically(fileURL_, contents);
}

void BluetoothSdkAnalyticsQueue::enqueue(const nlohmann::json& payload, std::int64_t nowMs)
{
    auto entries = read();
    entries.push_back(nlohmann::json{{"enqueued_at", static_cast<double>(nowMs) / 1000.0}, {"payload", payload}});
    std::size_t limit = maxEntries_ < 0 ? 0 : static_cast<std::size_t>(maxEntries_);
    if (entries.size() > limit)
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - limit));
    write(entries);
}

int BluetoothSdkAnalyticsQueue::count() const
{
    return static_cast<int>(read().size());
}

BluetoothSdkAnalyticsQueue::EntryFate BluetoothSdkAnalyticsQueue::fate(const nlohmann::json& entry,
                                                                       std::int64_t nowMs) const
{
    auto at = entry.find("enqueued_at");
    if (at != entry.end() && at->is_number()) {
        // Whole milliseconds on both sides, so an entry exactly maxAge old is not lost to rounding.
        double enqueuedMs = std::round(at->get<double>() * 1000.0);
        double ageMs = static_cast<double>(nowMs) - enqueuedMs;
        if (!std::isfinite(enqueuedMs) || ageMs > maxAge_ * 1000.0)
            return EntryFate::drop;
    }
    auto payload = entry.find("payload");
    if (payload == entry.end() || !payload->is_object())
        return EntryFate::drop;
    return EntryFate::send;
}

void BluetoothSdkAnalyticsQueue::drain(std::int64_t nowMs,
                                       const std::function<SendOutcome(const nlohmann::json&)>& send)
{
    auto entries = read();
    if (entries.empty())
        return;
    std::vector<nlohmann::json> keep;
    bool stopped = false;
    for (auto& entry : entries) {
        if (fate(entry, nowMs) == EntryFate::drop)
            continue;
        if (stopped || send(entry["payload"]) == SendOutcome::retry) {
            stopped = true;
            restampIfAhead(entry, nowMs);
            keep.push_back(std::move(entry));
        }
    }
    write(keep);
}

awaitable<void> BluetoothSdkAnalyticsQueue::drainAsync(std::int64_t nowMs,
                                                       std::function<awaitable<SendOutcome>(nlohmann::json)> send)
{
    auto entries = read();
    if (entries.empty())
        co_return;
    std::vector<nlohmann::json> keep;
    bool stopped = false;
    for (auto& entry : entries) {
        if (fate(entry, nowMs) == EntryFate::drop)
            continue;
        if (!stopped) {
            auto outcome = co_await send(entry["payload"]);
            stopped = outcome == SendOutcome::retry;
        }
        if (stopped) {
            restampIfAhead(entry, nowMs);
            keep.push_back(std::move(entry));
        }
    }
    write(keep);
}

} // namespace vorlen
