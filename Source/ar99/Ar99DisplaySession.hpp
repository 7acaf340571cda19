#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::ar99 {

// The glasses' minimal-text display: texts wait until the glasses confirm the minimal UI mode, a session is
// opened before the first text and again after 8 s without new content, and an empty text clears it.
class Ar99DisplaySession {
public:
    // Sends one function-7 display message.
    using Send = std::function<void(std::int64_t cmd, const Bytes& payload)>;

    explicit Ar99DisplaySession(Send send) : send_(std::move(send)) {}

    void sendMinimalText(std::string_view text);
    void clearMinimalText();
    void resetMinimalTextSession();
    // A new connection is ready, or the link was cleaned up: the mode must be confirmed again.
    void resetForConnection();
    void setMinimalDisplayMode();
    void setDisplayLanguage(std::int64_t language);
    // The display branches of a function-7 message (164 and 181 to 184); other commands are ignored.
    void handleDisplayMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload);

    bool minimalModeReady = false;
    bool displaySessionStarted = false;
    // Steady-clock milliseconds of the last content sent; 0 for none.
    std::int64_t lastDisplayContentAtMs = 0;
    bool hasPendingDisplayUpdate = false;
    std::string pendingDisplayText;
    std::string lastDisplayText;

private:
    void sendMinimalTextNow(const std::string& text);
    void startMinimalTextIfNeeded();
    void clearMinimalTextNow();
    void flushPendingDisplayUpdateIfNeeded();

    Send send_;
};

} // namespace vorlen::ar99
