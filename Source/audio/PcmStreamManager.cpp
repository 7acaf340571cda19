/*
 * Maps each stream identifier to its current player and, for URL streams, to the playback feeding
 * it, in one process-wide registry under one lock. Calls look up or swap entries under that lock,
 * then release it and talk to the player or playback through their own shared pointers. Since an
 * identifier can be reopened while an older call is still waiting, cleanup compares pointers and
 * removes an entry only if it is still the caller's own. open() publishes a player, playUrl() adds
 * a playback to it and waits, and whoever takes a player out early also aborts it.
 */
#include "vorlen/audio/PcmStreamManager.hpp"

#include "vorlen/audio/PcmUrlLoader.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace vorlen {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<PcmStreamPlayer>> players;
    std::map<std::string, std::shared_ptr<PcmUrlPlayback>> urlPlaybacks;
};

Registry& registry()
{
    // Built on first use; C++ makes the initialization of a local static thread-safe.
    static Registry r;
    return r;
}

std::shared_ptr<PcmStreamPlayer> lookup(const std::string& streamId)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.players.find(streamId);
    if (it == r.players.end())
        throw PcmStreamError::notOpen(streamId);
    // The returned copy keeps the player alive even if another call removes it from the map
    // straight after the lock is released.
    return it->second;
}

// Stores the playback only while the player it feeds is still the registered one. False means the
// stream was aborted or replaced since it was opened, and the caller must cancel the playback
// itself.
bool registerPlayback(const std::shared_ptr<PcmUrlPlayback>& playback, const std::string& streamId,
                      const std::shared_ptr<PcmStreamPlayer>& player)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.players.find(streamId);
    if (it == r.players.end() || it->second != player)
        return false;
    r.urlPlaybacks[streamId] = playback;
    return true;
}

// Removes both entries under one lock, so no other call can see the playback without its player.
// Either pointer may be null, and both are for an unknown identifier.
std::pair<std::shared_ptr<PcmUrlPlayback>, std::shared_ptr<PcmStreamPlayer>> take(const std::string& streamId)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    std::shared_ptr<PcmUrlPlayback> playback;
    std::shared_ptr<PcmStreamPlayer> player;
    if (auto it = r.urlPlaybacks.find(streamId); it != r.urlPlaybacks.end()) {
        playback = it->second;
        r.urlPlaybacks.erase(it);
    }
    if (auto it = r.players.find(streamId); it != r.players.end()) {
        player = it->second;
        r.players.erase(it);
    }
    return {playback, player};
}

// The pointer comparison protects a newer stream under the same identifier. True tells the caller
// that it was the one who removed the player, which playUrl() uses to decide who aborts.
bool removeIfCurrent(const std::string& streamId, const std::shared_ptr<PcmStreamPlayer>& player)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.players.find(streamId);
    if (it == r.players.end() || it->second != player)
        return false;
    r.players.erase(it);
    return true;
}

void removeUrlPlaybackIfCurrent(const std::string& streamId, const std::shared_ptr<PcmUrlPlayback>& playback)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.urlPlaybacks.find(streamId);
    if (it != r.urlPlaybacks.end() && it->second == playback)
        r.urlPlaybacks.erase(it);
}

// An absolute address (scheme ":" rest) with nothing a URL cannot hold.
bool isHttpUrl(const std::string& text)
{
    // The scheme must start with a letter, and its case is ignored: "HTTPS:" passes, while "ftp:",
    // ":x" and text with a space or control character do not.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;
    std::string scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "https" || scheme == "http";
}

// Takes the pointer by value so that the coroutine itself keeps the displaced player alive until
// the abort is done.
awaitable<void> abortDisplaced(std::shared_ptr<PcmStreamPlayer> player)
{
    auto op = player->abort();
    co_await std::move(op);
}

} // namespace

std::shared_ptr<PcmStreamPlayer> PcmStreamManager::open(const std::string& streamId, std::int64_t sampleRate,
                                                        std::int64_t channels, float volume,
                                                        std::optional<std::int64_t> jitterMs)
{
    // Throws on bad arguments before the registry is touched, so a failed open leaves a running
    // stream in place.
    auto player = PcmStreamPlayer::create(streamId, sampleRate, channels, volume, jitterMs);
    std::weak_ptr<PcmStreamPlayer> weak = player;
    // The player stores this handler, so a strong pointer in it would be a cycle that keeps the
    // player alive.
    player->setAbandonHandler([weak, streamId] {
        if (auto p = weak.lock())
            removeIfCurrent(streamId, p);
    });
    // Declared outside the locked block so that the old objects are neither called nor destroyed
    // while the lock is held.
    std::shared_ptr<PcmStreamPlayer> replaced;
    std::shared_ptr<PcmUrlPlayback> displacedPlayback;
    {
        auto& r = registry();
        std::lock_guard g(r.lock);
        // Creates a null slot for a new identifier, in which case replaced stays null and nothing
        // is aborted.
        auto& slot = r.players[streamId];
        replaced = std::exchange(slot, player);
        if (auto it = r.urlPlaybacks.find(streamId); it != r.urlPlaybacks.end()) {
            displacedPlayback = it->second;
            r.urlPlaybacks.erase(it);
        }
    }
    if (displacedPlayback)
        displacedPlayback->cancel();
    // open() is no coroutine and cannot wait, so the abort runs on its own and may finish after
    // the new player is returned.
    if (replaced)
        Runtime::shared().spawn(abortDisplaced(replaced), "pcm-abort-displaced");
    return player;
}

awaitable<std::int64_t> PcmStreamManager::write(std::string streamId, std::string base64)
{
    auto player = lookup(streamId);
    auto op = player->writeBase64(std::move(base64));
    co_return co_await std::move(op);
}

awaitable<std::int64_t> PcmStreamManager::close(std::string streamId)
{
    // The player stays registered while it drains, so a write in that time reaches it and gets its
    // closed error.
    auto player = lookup(streamId);
    std::exception_ptr error;
    std::int64_t value = 0;
    try {
        auto op = player->close();
        value = co_await std::move(op);
    } catch (...) {
        // Kept for later so that the entry is removed whether or not the close succeeds.
        error = std::current_exception();
    }
    removeIfCurrent(streamId, player);
    if (error)
        std::rethrow_exception(error);
    co_return value;
}

awaitable<std::int64_t> PcmStreamManager::playUrl(std::string streamId, std::string url, std::int64_t sampleRate,
                                                  float volume, std::optional<std::int64_t> jitterMs)
{
    // Checked before open(), so a bad address does not displace the stream now playing.
    if (!isHttpUrl(url))
        throw PcmStreamError::invalidArgument("PCM stream URL must be http(s)");
    auto player = open(streamId, sampleRate, 1, volume, jitterMs);
    auto playback = PcmUrlLoader::shared()->start(url, player);
    if (!registerPlayback(playback, streamId, player))
        playback->cancel();
    std::exception_ptr error;
    std::int64_t value = 0;
    try {
        auto op = playback->wait();
        value = co_await std::move(op);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, and the failure path below has to
        // await the abort.
        error = std::current_exception();
    }
    removeUrlPlaybackIfCurrent(streamId, playback);
    if (!error) {
        removeIfCurrent(streamId, player);
        co_return value;
    }
    // False means another call already took the player out; a displacing open() and abort() both
    // do the aborting themselves.
    if (removeIfCurrent(streamId, player)) {
        auto op = player->abort();
        co_await std::move(op);
    }
    std::rethrow_exception(error);
}

awaitable<void> PcmStreamManager::abort(std::string streamId)
{
    auto [playback, player] = take(streamId);
    // The source is stopped before the player it feeds. An unknown identifier does nothing and is
    // no error.
    if (playback)
        playback->cancel();
    if (player) {
        auto op = player->abort();
        co_await std::move(op);
    }
}

awaitable<void> PcmStreamManager::abortAll()
{
    std::vector<std::shared_ptr<PcmUrlPlayback>> playbacks;
    std::vector<std::shared_ptr<PcmStreamPlayer>> players;
    {
        auto& r = registry();
        std::lock_guard g(r.lock);
        for (auto& [id, p] : r.urlPlaybacks)
            playbacks.push_back(p);
        for (auto& [id, p] : r.players)
            players.push_back(p);
        // Emptied in the same locked section as the copies, so a stream opened from here on is not
        // touched by this call.
        r.urlPlaybacks.clear();
        r.players.clear();
    }
    for (auto& p : playbacks)
        p->cancel();
    for (auto& p : players) {
        auto op = p->abort();
        co_await std::move(op);
    }
}

bool PcmStreamManager::isRegistered(const std::string& streamId)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    return r.players.count(streamId) != 0;
}

bool PcmStreamManager::hasUrlPlayback(const std::string& streamId)
{
    auto& r = registry();
    std::lock_guard g(r.lock);
    return r.urlPlaybacks.count(streamId) != 0;
}

void PcmStreamManager::resetForTesting()
{
    // Swapped into locals that outlive the lock, as dropping the last pointer to a player stops
    // its engine. Nothing is cancelled or aborted explicitly.
    std::map<std::string, std::shared_ptr<PcmStreamPlayer>> players;
    std::map<std::string, std::shared_ptr<PcmUrlPlayback>> playbacks;
    {
        auto& r = registry();
        std::lock_guard g(r.lock);
        players.swap(r.players);
        playbacks.swap(r.urlPlaybacks);
    }
}

} // namespace vorlen
