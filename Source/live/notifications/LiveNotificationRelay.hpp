#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace vorlen {
class HostEvents;
}

namespace vorlen::live {

// The phone's notifications that the glasses read over ANCS and relay back ("sr_ancs"): each event becomes
// "phone_notification" or "phone_notification_dismissed" for the host. The app of each relayed notification is
// remembered for the link, so a removal that names no app can still report it.
class LiveNotificationRelay {
public:
    // Relayed notifications whose app is remembered; the oldest entry goes first.
    static constexpr std::size_t maxAppIdentifiers = 256;

    class Hooks {
    public:
        // True when the link can carry the request and the phone lets the glasses read its notifications.
        virtual bool relayAuthorized() const = 0;
        // Writes one command for the BES chip; true when it was queued.
        virtual bool sendRawQ417Command(const nlohmann::json& command, bool wakeUp) = 0;

    protected:
        ~Hooks() = default;
    };

    // Its events go to `events`; `hooks` outlives the relay.
    LiveNotificationRelay(Hooks& hooks, HostEvents& events);

    // Asks compatible firmware for the relay, once per link.
    void enableIfAuthorized();
    // One relay body (the "B" of an "sr_ancs" reply).
    void processAncsRelay(const nlohmann::json& body);
    // The link ended: the remembered apps go, and the next link asks for the relay again.
    void reset();

    // "yyyyMMdd'T'HHmmss" in the phone's time zone, as milliseconds since 1970; now when absent or unreadable.
    static std::int64_t ancsTimestamp(const std::optional<std::string>& text);

private:
    Hooks& hooks_;
    HostEvents& events_;
    std::map<std::uint32_t, std::string> appIdentifiers_;
    std::deque<std::uint32_t> appOrder_;
    bool enableRequested_ = false;
};

} // namespace vorlen::live
