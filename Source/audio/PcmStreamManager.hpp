#pragma once

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/audio/PcmUrlPlayback.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {

// The kit's interface for playing raw PCM on the phone's current output, by
// stream identifier: pushed chunks, or an http(s) address whose body is PCM.
// The newest open of an identifier wins; the stream it displaces is aborted.
// Safe from any thread; the lock guards only the maps and is never held across
// a wait or a call into a player or a playback.
class PcmStreamManager {
public:
    PcmStreamManager() = delete;

    static std::shared_ptr<PcmStreamPlayer> open(const std::string& streamId, std::int64_t sampleRate,
                                                 std::int64_t channels, float volume,
                                                 std::optional<std::int64_t> jitterMs);
    static awaitable<std::int64_t> write(std::string streamId, std::string base64);
    static awaitable<std::int64_t> close(std::string streamId);
    static awaitable<std::int64_t> playUrl(std::string streamId, std::string url, std::int64_t sampleRate, float volume,
                                           std::optional<std::int64_t> jitterMs);
    static awaitable<void> abort(std::string streamId);
    static awaitable<void> abortAll();

    // For diagnostics and tests.
    static bool isRegistered(const std::string& streamId);
    static bool hasUrlPlayback(const std::string& streamId);
    static void resetForTesting();
};

} // namespace vorlen
