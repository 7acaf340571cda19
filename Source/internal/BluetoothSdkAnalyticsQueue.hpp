#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlen {

// The outcome of one analytics delivery attempt.
enum class SendOutcome { delivered, retry, discard };

// 2xx delivered; 408 and 429 retried; other 4xx discarded; everything else retried.
SendOutcome sendOutcomeFromHttpStatus(int status);

// Analytics events waiting to be sent again: a JSON-lines file, oldest first, bounded by count and age. Every
// change rewrites the file atomically; a missing file is an empty queue. Callers serialise all operations on
// one file (the analytics transport does).
class BluetoothSdkAnalyticsQueue {
public:
    static constexpr int defaultMaxEntries = 100;
    static constexpr double defaultMaxAge = 604800; // seconds (7 days)
    static constexpr std::string_view fileName = "vorlen_bluetooth_sdk_analytics_queue.jsonl";

    // <application support>/VorlenBluetoothSdk/<fileName>; nothing is created.
    static std::optional<std::filesystem::path> defaultFileURL();

    explicit BluetoothSdkAnalyticsQueue(std::filesystem::path fileURL, int maxEntries = defaultMaxEntries,
                                        double maxAge = defaultMaxAge);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // The entries of a queue file's text, oldest first: one JSON object per line; blank, torn and corrupt
    // lines are skipped.
    static std::vector<nlohmann::json> parseEntries(std::string_view text);

    void enqueue(const nlohmann::json& payload, std::int64_t nowMs);
    int count() const;

    // Replays oldest first; stops sending at the first retry. Expired and malformed entries are dropped.
    void drain(std::int64_t nowMs, const std::function<SendOutcome(const nlohmann::json&)>& send);
    awaitable<void> drainAsync(std::int64_t nowMs, std::function<awaitable<SendOutcome>(nlohmann::json)> send);

private:
    enum class EntryFate { send, drop };
    EntryFate fate(const nlohmann::json& entry, std::int64_t nowMs) const;
    std::vector<nlohmann::json> read() const;
    void write(const std::vector<nlohmann::json>& entries) const;

    std::filesystem::path fileURL_;
    int maxEntries_;
    double maxAge_;
};

} // namespace vorlen
