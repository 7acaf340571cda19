#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vorlen::live {

// Lets notified data through only from the current peripheral in the current notification session: a
// notification can still wait for the main thread when the glasses disconnect, reconnect or are replaced.
// All of it runs on the main loop's one thread (capture() in the Bluetooth callbacks, which the backends post to a
// strand of that loop), so nothing is locked.
class VorlenLiveNotificationIngress {
public:
    struct Token {
        const void* source = nullptr;
        std::uint64_t epoch = 0;
        bool operator==(const Token&) const = default;
    };

    // Starts a new session for the source (none ends the current one without starting another).
    std::optional<Token> begin(const std::shared_ptr<const void>& source);
    // A token for data that the source notifies now, or nothing when it is not the current source.
    std::optional<Token> capture(const std::shared_ptr<const void>& source) const
    {
        return captureIdentity(source.get());
    }
    // The same for a typed pointer, without a converted copy (and its two reference-count updates) per packet.
    template <typename T> std::optional<Token> capture(const std::shared_ptr<T>& source) const
    {
        return captureIdentity(source.get());
    }
    bool current(const Token& token) const;

private:
    std::optional<Token> captureIdentity(const void* identity) const;
    bool isCurrentSource(const void* identity) const;

    std::uint64_t epoch_ = 0;
    // Held weakly: the identity counts only while the peripheral exists, so a new object at the same address
    // never passes for it.
    std::weak_ptr<const void> source_;
    const void* identity_ = nullptr;
};

} // namespace vorlen::live
