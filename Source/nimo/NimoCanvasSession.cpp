/*
 * Turns host requests, readiness reports and the glasses' answers into the next canvas command.
 * The event methods change the flags and contents, then mostly end in `pump`, which picks quit,
 * enter or update if nothing blocks it. `response` ends the flight and pumps again, so an accepted
 * enter is followed by the content without another host call. When the outcome of a command is
 * unknown, `resetLink` asks for a reconnect but keeps the wanted content for the next link.
 */
#include "vorlen/nimo/NimoCanvasSession.hpp"

#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/nimo/NimoProtocol.hpp"

#include <algorithm>

namespace vorlen::nimo {

namespace {

Bytes expectedEcho(int key)
{
    if (key == NimoProtocol::CTRL_UPDATE_CONTENT)
        return {0x00, NimoCanvasCodec::appId, 0x00, 0x00, 0x00};
    return {0x00, NimoCanvasCodec::appId};
}

} // namespace

NimoCanvasSession::Actions NimoCanvasSession::pump()
{
    if (!ready_ || locked_ || launchBlocked_ || waitingReadiness_ || flight_)
        return {};
    int key = 0;
    if (exitRequested_) {
        if (!active_) {
            exitRequested_ = false;
            return {};
        }
        key = NimoProtocol::CTRL_QUIT_APP;
    } else {
        if (!desired_)
            return {};
        if (!active_) {
            key = NimoProtocol::CTRL_ENTER_APP;
        } else {
            // Refused content stays unsent, even when forced, until other content replaces it or
            // the refusal is cleared. Accepted content goes out again only if the revision has
            // moved since the last update.
            if (desired_ == rejected_ || (desired_ == accepted_ && forceRevision_ == sentRevision_))
                return {};
            key = NimoProtocol::CTRL_UPDATE_CONTENT;
        }
    }
    Bytes frame;
    if (key == NimoProtocol::CTRL_UPDATE_CONTENT) {
        frame = *desired_;
        // Taken when sending, not when acknowledged: if a forced offer moves the revision from 3
        // to 4 during the flight, 4 differs from 3 after the answer and the content goes out once
        // more.
        sentRevision_ = forceRevision_;
    }
    ++ticket_;
    flight_ = Flight{key, frame, ticket_};
    return {Send{key, std::move(frame), ticket_}};
}

// The new ticket makes a pending time-out stale. A lock or a blocked launch survives this and is
// lifted by `disconnected`.
NimoCanvasSession::Actions NimoCanvasSession::resetLink(const std::string& reason)
{
    ready_ = false;
    transportReady_ = false;
    active_ = false;
    accepted_.reset();
    flight_.reset();
    ++ticket_;
    ++forceRevision_;
    return {Reconnect{reason}};
}

NimoCanvasSession::Actions NimoCanvasSession::offer(const Bytes& content, const std::optional<std::string>& scope,
                                                    bool force)
{
    // A new scope counts like `force`: the same bytes are sent again for it. During a flight only
    // `desired_` is replaced, so of several offers the last one goes out.
    if (force || scope != scope_)
        ++forceRevision_;
    scope_ = scope;
    desired_ = content;
    exitRequested_ = false;
    return pump();
}

NimoCanvasSession::Actions NimoCanvasSession::activate()
{
    if (!desired_)
        desired_ = Bytes{0x00, 0x00, 0x01};
    exitRequested_ = false;
    return pump();
}

NimoCanvasSession::Actions NimoCanvasSession::exit()
{
    desired_.reset();
    scope_.reset();
    accepted_.reset();
    rejected_.reset();
    exitRequested_ = true;
    return pump();
}

NimoCanvasSession::Actions NimoCanvasSession::nativeApp(int appId, bool entered)
{
    // The canvas reported as entered changes nothing here; `active_` waits for the answer to the
    // enter command.
    const bool canvasLeft = appId == NimoCanvasCodec::appId && !entered;
    const bool otherEntered = appId != NimoCanvasCodec::appId && entered;
    if (!canvasLeft && !otherEntered)
        return {};
    active_ = false;
    accepted_.reset();
    return pump();
}

NimoCanvasSession::Actions NimoCanvasSession::readiness(bool ready, bool confirmed)
{
    transportReady_ = ready;
    if (!ready) {
        readinessRetries_ = 0;
        probeRetries_ = 0;
        // Whether the glasses carried out the command is now unknown, so its key is not reused on
        // this link.
        if (flight_)
            return resetLink("Readiness lost during canvas command");
    }
    // After a status 7 refusal a plain ready report may be stale, so it counts only once a
    // not-ready report came between. A confirmed one is taken without that, but at most three
    // times until the count is reset.
    if (waitingReadiness_) {
        if (!ready) {
            observedNotReady_ = true;
        } else if (!observedNotReady_) {
            if (!confirmed || readinessRetries_ > 2)
                return {};
            ++readinessRetries_;
        }
    }
    ready_ = ready;
    if (!ready) {
        active_ = false;
        accepted_.reset();
    } else {
        waitingReadiness_ = false;
    }
    return pump();
}

NimoCanvasSession::Actions NimoCanvasSession::retryNotReady()
{
    if (!transportReady_ || !waitingReadiness_ || !desired_ || probeRetries_ >= 3)
        return {};
    ++probeRetries_;
    waitingReadiness_ = false;
    ready_ = true;
    return pump();
}

// Success must repeat the whole echo; a refusal may be the status alone or the status plus the
// rest of the echo. For the enter command, {7} and {7, appId} match, while {7} followed by another
// id does not.
bool NimoCanvasSession::acceptsResponse(int key, const Bytes& payload) const
{
    if (!flight_ || key != flight_->key || payload.empty())
        return false;
    const Bytes echo = expectedEcho(key);
    if (payload[0] == 0)
        return payload == echo;
    if (payload.size() == 1)
        return true;
    return payload.size() == echo.size() && std::equal(payload.begin() + 1, payload.end(), echo.begin() + 1);
}

NimoCanvasSession::Actions NimoCanvasSession::response(int key, const Bytes& payload)
{
    if (!acceptsResponse(key, payload))
        return {};
    const Flight flight = *flight_;
    flight_.reset();
    const int status = payload[0];
    using namespace NimoProtocol;
    if (status == 0) {
        if (key == CTRL_ENTER_APP) {
            active_ = true;
            accepted_.reset();
        } else if (key == CTRL_UPDATE_CONTENT) {
            accepted_ = flight.frame;
            rejected_.reset();
            readinessRetries_ = 0;
            probeRetries_ = 0;
        } else {
            active_ = false;
            accepted_.reset();
            exitRequested_ = false;
        }
        return pump();
    }
    Actions actions;
    if (status == 7) {
        ready_ = false;
        waitingReadiness_ = true;
        observedNotReady_ = false;
        active_ = false;
        accepted_.reset();
    } else if (status == 8) {
        locked_ = true;
        active_ = false;
        accepted_.reset();
    } else if (status == 2) {
        actions.push_back(Rejected{status});
        const auto reset = resetLink("Canvas device timeout is ambiguous");
        actions.insert(actions.end(), reset.begin(), reset.end());
        return actions;
    } else if (key == CTRL_UPDATE_CONTENT) {
        // The canvas stays active, so `pump` below can at once send different content offered
        // during the flight.
        rejected_ = flight.frame;
    } else if (key == CTRL_ENTER_APP) {
        launchBlocked_ = true;
        active_ = false;
        exitRequested_ = false;
    } else {
        desired_.reset();
        active_ = false;
        exitRequested_ = false;
    }
    actions.push_back(Rejected{status});
    const auto next = pump();
    actions.insert(actions.end(), next.begin(), next.end());
    return actions;
}

NimoCanvasSession::Actions NimoCanvasSession::timeout(std::uint64_t ticket)
{
    if (!flight_ || flight_->ticket != ticket)
        return {};
    return resetLink("Canvas ACK timeout; reconnect before reusing a command key");
}

// `desired_`, `scope_` and `exitRequested_` are kept, so the wanted content goes out again after
// the next ready report.
void NimoCanvasSession::disconnected()
{
    ready_ = false;
    transportReady_ = false;
    active_ = false;
    locked_ = false;
    launchBlocked_ = false;
    waitingReadiness_ = false;
    observedNotReady_ = false;
    readinessRetries_ = 0;
    probeRetries_ = 0;
    accepted_.reset();
    rejected_.reset();
    flight_.reset();
    ++ticket_;
    ++forceRevision_;
}

} // namespace vorlen::nimo
