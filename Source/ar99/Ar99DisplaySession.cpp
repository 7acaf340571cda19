/*
 * Tracks what the glasses' minimal-text display shows and sends only the messages needed to change
 * it. Text goes through a gate on the confirmed display mode, then an idle check, then a duplicate
 * check, before a start message (if no session is open) and the text itself. State changes when a
 * message is sent, and a refusal in a later reply takes part of it back.
 */
#include "vorlen/ar99/Ar99DisplaySession.hpp"

#include "vorlen/ar99/Ar99Commands.hpp"
#include "vorlen/ar99/Ar99Proto.hpp"
#include "vorlen/ar99/Ar99Replies.hpp"
#include "vorlen/platform/Clock.hpp"

namespace vorlen::ar99 {

namespace {

// The idle time is measured on the steady clock: a phone clock set back must not keep a closed session "open".
std::int64_t steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

void Ar99DisplaySession::sendMinimalText(std::string_view text)
{
    if (!minimalModeReady) {
        // Only the latest text is kept: "A" then "B" before the confirmation leaves just "B" to be
        // sent.
        pendingDisplayText = std::string(text);
        hasPendingDisplayUpdate = true;
        return;
    }
    // The glasses close an idle session on their own; reopen it, even for the text already shown.
    if (displaySessionStarted && lastDisplayContentAtMs > 0 &&
        std::chrono::milliseconds(steadyNowMs() - lastDisplayContentAtMs) >=
            Ar99Protocol::displaySessionIdleRestartMs) {
        displaySessionStarted = false;
        // Without this the same text would be dropped as a duplicate. "Hi" sent at 1000 ms and
        // again at 9000 ms is 8000 ms apart and goes out anew; at 8999 ms it is dropped.
        lastDisplayText.clear();
    }
    sendMinimalTextNow(std::string(text));
}

void Ar99DisplaySession::sendMinimalTextNow(const std::string& text)
{
    // Also ends an empty text here when nothing is shown, so no needless clear is sent.
    if (text == lastDisplayText)
        return;
    if (text.empty()) {
        clearMinimalTextNow();
        return;
    }
    startMinimalTextIfNeeded();
    send_(Ar99Protocol::cmdDisplayCtrlMinimalTextSet, buildMinimalTextSetPayload(text));
    lastDisplayText = text;
    lastDisplayContentAtMs = steadyNowMs();
}

void Ar99DisplaySession::startMinimalTextIfNeeded()
{
    if (displaySessionStarted)
        return;
    send_(Ar99Protocol::cmdDisplayCtrlMinimalTextStart, {});
    displaySessionStarted = true;
    lastDisplayContentAtMs = steadyNowMs();
}

void Ar99DisplaySession::clearMinimalText()
{
    if (minimalModeReady) {
        clearMinimalTextNow();
        return;
    }
    // Nothing has reached the display yet, so dropping the waiting text is enough and no message
    // is sent.
    pendingDisplayText.clear();
    lastDisplayText.clear();
    hasPendingDisplayUpdate = false;
}

void Ar99DisplaySession::clearMinimalTextNow()
{
    send_(Ar99Protocol::cmdDisplayCtrlMinimalTextClear, {});
    resetMinimalTextSession();
}

void Ar99DisplaySession::resetMinimalTextSession()
{
    displaySessionStarted = false;
    lastDisplayContentAtMs = 0;
    lastDisplayText.clear();
}

void Ar99DisplaySession::resetForConnection()
{
    minimalModeReady = false;
    hasPendingDisplayUpdate = false;
    pendingDisplayText.clear();
    resetMinimalTextSession();
}

void Ar99DisplaySession::flushPendingDisplayUpdateIfNeeded()
{
    if (!minimalModeReady || !hasPendingDisplayUpdate)
        return;
    const std::string text = std::move(pendingDisplayText);
    // A moved-from string has no specified content, so it is emptied explicitly.
    pendingDisplayText.clear();
    hasPendingDisplayUpdate = false;
    sendMinimalTextNow(text);
}

void Ar99DisplaySession::setMinimalDisplayMode()
{
    send_(
        Ar99Protocol::cmdDisplayCtrlSysFunction,
        buildDisplaySystemFunctionPayload(Ar99Protocol::displayFunctionTypeUiMode, Ar99Protocol::displayUiModeMinimal));
}

void Ar99DisplaySession::setDisplayLanguage(std::int64_t language)
{
    send_(Ar99Protocol::cmdDisplaySetLanguage, buildProtoUInt32(1, language));
}

void Ar99DisplaySession::handleDisplayMessage(std::int64_t cmd, bool isResponse, std::span<const std::uint8_t> payload)
{
    if (cmd == Ar99Protocol::cmdDisplayCtrlSysFunction) {
        // The mode counts as ready only on this reply, not when the request is sent; a text held
        // back goes out at once.
        if (parseSuccessResponse(payload) == true) {
            minimalModeReady = true;
            flushPendingDisplayUpdateIfNeeded();
        }
        return;
    }
    if (cmd < Ar99Protocol::cmdDisplayCtrlMinimalTextStart || cmd > Ar99Protocol::cmdDisplayCtrlMinimalTextStop ||
        !isResponse || parseSuccessResponse(payload) != false)
        return;
    // A refused start makes the next new text send a start again; a refused text changes nothing.
    if (cmd == Ar99Protocol::cmdDisplayCtrlMinimalTextStart)
        displaySessionStarted = false;
    else if (cmd != Ar99Protocol::cmdDisplayCtrlMinimalTextSet)
        resetMinimalTextSession();
}

} // namespace vorlen::ar99
