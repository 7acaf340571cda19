/*
 * Turns each facade operation into a coroutine on the Runtime's executor that ends by completing
 * the caller's token. An operation packs its arguments into a closure that calls the matching Impl
 * method and hands it to spawnOnMain, directly or through a sibling overload. spawnOnMain wraps
 * the closure in startedLater, which awaits it between two turns of the loop, and then chooses the
 * result's path: straight through co_spawn, or by way of optionally and placeholder when the
 * result type has no default constructor. Arguments are taken by value because the call returns
 * before the closure runs. None is checked here; the Impl methods receive them as given.
 */
#pragma once

// The facade's asynchronous operations, for a host that calls them: they complete an Asio completion token (a
// callback, use_future or use_awaitable), so this header brings Asio with it. The umbrella header only declares them.

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlen {

// What the call returns depends on the token: nothing for a plain callback, a std::future for
// use_future, an awaitable for use_awaitable. Because the return type is deduced, a caller must
// see this body and not just its declaration. spawnOnMain is defined further down, which works
// because the call depends on Token and is settled only when the template is instantiated.
template <typename Token>
auto VorlenBluetoothSDK::unpair(Token&& token)
{
    // The parameter type spelled out here is what `auto self` becomes in the other closures. The
    // closures go through self and capture no `this`, since a raw pointer would not keep the
    // facade alive.
    return spawnOnMain(std::forward<Token>(token),
                       [](std::shared_ptr<VorlenBluetoothSDK> self) { return self->unpairImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size, Token&& token)
{
    // The braces fill DisplayTextRequest by position. x, y and size are all integers, so a changed
    // field order in the struct would still compile and would swap them silently.
    return displayText(DisplayTextRequest{std::move(text), x, y, size}, std::forward<Token>(token));
}

template <typename Token>
auto VorlenBluetoothSDK::displayText(DisplayTextRequest request, Token&& token)
{
    // The request is moved into the closure, and as the lambda is not mutable, the Impl sees it as
    // a const lvalue. It stays valid while the Impl is suspended, because startedLater keeps the
    // closure in its own coroutine frame until the operation ends.
    return spawnOnMain(std::forward<Token>(token),
                       [request = std::move(request)](auto self) { return self->displayTextImpl(request); });
}

template <typename Token>
auto VorlenBluetoothSDK::displayEvent(DisplayEventRequest request, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [request = std::move(request)](auto self) { return self->displayEventImpl(request); });
}

template <typename Token>
auto VorlenBluetoothSDK::clearDisplay(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->clearDisplayImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::setDashboardContent(std::string content, Token&& token)
{
    // The caller's string may be gone by the time the closure runs, so the closure owns its
    // content. Capturing it by reference would dangle as soon as this function returned.
    return spawnOnMain(std::forward<Token>(token), [content = std::move(content)](auto self) {
        return self->setDashboardContentImpl(content);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setBrightness(std::int64_t level, std::optional<bool> autoMode, Token&& token)
{
    // autoMode keeps its three states on the way to the Impl: true, false and not given. An unset
    // value is not folded into false here.
    return spawnOnMain(std::forward<Token>(token),
                       [level, autoMode](auto self) { return self->setBrightnessImpl(level, autoMode); });
}

template <typename Token>
auto VorlenBluetoothSDK::setAutoBrightness(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setAutoBrightnessImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setDashboardPosition(std::int64_t height, std::int64_t depth, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [height, depth](auto self) { return self->setDashboardPositionImpl(height, depth); });
}

template <typename Token>
auto VorlenBluetoothSDK::setDashboardPosition(DashboardPositionRequest request, Token&& token)
{
    // The delegation runs the opposite way from displayText: the struct is unpacked into the
    // overload that takes plain numbers. Height and depth share a type, so only their order tells
    // them apart.
    return setDashboardPosition(request.height, request.depth, std::forward<Token>(token));
}

template <typename Token>
auto VorlenBluetoothSDK::setDashboardMenu(std::vector<DashboardMenuItem> items, Token&& token)
{
    // The vector is handed over whole, so an empty one still starts an operation and reaches the
    // Impl as an empty list.
    return spawnOnMain(std::forward<Token>(token),
                       [items = std::move(items)](auto self) { return self->setDashboardMenuImpl(items); });
}

template <typename Token>
auto VorlenBluetoothSDK::setCalendarEvents(std::vector<CalendarEvent> events, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [events = std::move(events)](auto self) { return self->setCalendarEventsImpl(events); });
}

template <typename Token>
auto VorlenBluetoothSDK::setHeadUpAngle(std::int64_t angle, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [angle](auto self) { return self->setHeadUpAngleImpl(angle); });
}

template <typename Token>
auto VorlenBluetoothSDK::setScreenDisabled(bool disabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [disabled](auto self) { return self->setScreenDisabledImpl(disabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setGalleryServerEnabled(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setGalleryServerEnabledImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [gesture, enabled](auto self) {
        return self->setTouchGestureDefaultBehaviorEnabledImpl(gesture, enabled);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setGalleryModeEnabled(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setGalleryModeEnabledImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setPhotoCaptureDefaults(PhotoCaptureDefaults defaults, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [defaults = std::move(defaults)](auto self) {
        return self->setPhotoCaptureDefaultsImpl(defaults);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setVideoRecordingDefaults(VideoRecordingDefaults defaults, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [defaults = std::move(defaults)](auto self) {
        return self->setVideoRecordingDefaultsImpl(defaults);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setMaxVideoRecordingDuration(std::int64_t minutes, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [minutes](auto self) { return self->setMaxVideoRecordingDurationImpl(minutes); });
}

template <typename Token>
auto VorlenBluetoothSDK::setCameraFov(CameraFov fov, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [fov = std::move(fov)](auto self) { return self->setCameraFovImpl(fov); });
}

template <typename Token>
auto VorlenBluetoothSDK::setCameraFovOverride(std::string leaseId, CameraFov fov, std::int64_t ttlMs, Token&& token)
{
    // The wrapper keeps no record of leases. The leaseId goes to the Impl unchanged, as it does in
    // releaseCameraFovOverride, so a caller that wants to release must hold on to the string
    // itself.
    return spawnOnMain(std::forward<Token>(token),
                       [leaseId = std::move(leaseId), fov = std::move(fov), ttlMs](auto self) {
                           return self->setCameraFovOverrideImpl(leaseId, fov, ttlMs);
                       });
}

template <typename Token>
auto VorlenBluetoothSDK::releaseCameraFovOverride(std::string leaseId, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [leaseId = std::move(leaseId)](auto self) {
        return self->releaseCameraFovOverrideImpl(leaseId);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setCameraTuningConfig(bool anrOn, bool gainOn, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [anrOn, gainOn](auto self) { return self->setCameraTuningConfigImpl(anrOn, gainOn); });
}

template <typename Token>
auto VorlenBluetoothSDK::setVoiceActivityDetectionEnabled(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setVoiceActivityDetectionEnabledImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setLoudnessGateEnabled(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setLoudnessGateEnabledImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setAutoPowerOffEnabled(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setAutoPowerOffEnabledImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::waitForMicOff(Token&& token)
{
    // No time limit is added here; how long this stays pending is decided by the Impl and by any
    // cancellation that comes through the token.
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->waitForMicOffImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::getGlassesMediaVolume(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->getGlassesMediaVolumeImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::setGlassesMediaVolume(std::int64_t level, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [level](auto self) { return self->setGlassesMediaVolumeImpl(level); });
}

template <typename Token>
auto VorlenBluetoothSDK::requestPhoto(PhotoRequest request, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [request = std::move(request)](auto self) { return self->requestPhotoImpl(request); });
}

template <typename Token>
auto VorlenBluetoothSDK::warmUpCamera(std::optional<std::string> requestId, PhotoSize size, PhotoMode mode,
                  std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                  std::optional<bool> mfnr, Token&& token)
{
    // `[=]` copies just the parameters named in the body, so the unset optionals arrive unset.
    // Naming a facade member without self would make the closure capture a raw `this` as well,
    // which does not extend the facade's life.
    return spawnOnMain(std::forward<Token>(token), [=](auto self) {
        return self->warmUpCameraImpl(requestId, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::queryGalleryStatus(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->queryGalleryStatusImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::startStream(StreamRequest request, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [request = std::move(request)](auto self) { return self->startStreamImpl(request); });
}

template <typename Token>
auto VorlenBluetoothSDK::stopStream(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->stopStreamImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::rgbLedControl(RgbLedRequest request, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [request = std::move(request)](auto self) { return self->rgbLedControlImpl(request); });
}

template <typename Token>
auto VorlenBluetoothSDK::startVideoRecording(VideoRecordingRequest request, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [request = std::move(request)](auto self) {
        return self->startVideoRecordingImpl(request);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::stopVideoRecording(std::string requestId, std::optional<std::string> webhookUrl,
                        std::optional<std::string> authToken, Token&& token)
{
    // An absent webhookUrl or authToken stays absent all the way to the Impl, which can therefore
    // tell it from an empty string.
    return spawnOnMain(std::forward<Token>(token),
                       [requestId = std::move(requestId), webhookUrl = std::move(webhookUrl),
                        authToken = std::move(authToken)](auto self) {
                           return self->stopVideoRecordingImpl(requestId, webhookUrl, authToken);
                       });
}

template <typename Token>
auto VorlenBluetoothSDK::queryVideoRecordingStatus(std::string requestId, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [requestId = std::move(requestId)](auto self) {
        return self->queryVideoRecordingStatusImpl(requestId);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::requestWifiScan(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->requestWifiScanImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::sendWifiCredentials(std::string ssid, std::string password, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [ssid = std::move(ssid), password = std::move(password)](auto self) {
                           return self->sendWifiCredentialsImpl(ssid, password);
                       });
}

template <typename Token>
auto VorlenBluetoothSDK::forgetWifiNetwork(std::string ssid, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [ssid = std::move(ssid)](auto self) { return self->forgetWifiNetworkImpl(ssid); });
}

template <typename Token>
auto VorlenBluetoothSDK::getSavedWifiNetworks(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->getSavedWifiNetworksImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::setHotspotState(bool enabled, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [enabled](auto self) { return self->setHotspotStateImpl(enabled); });
}

template <typename Token>
auto VorlenBluetoothSDK::setWifiAdbState(bool enabled, std::optional<std::string> expectedBluetoothMac, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [enabled, mac = std::move(expectedBluetoothMac)](auto self) {
        return self->setWifiAdbStateImpl(enabled, mac);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::setWifiAdbState(bool enabled, Token&& token)
{
    // Passing nullopt explicitly selects the three-argument overload, so an operation started
    // without an expected address differs from the other only in that unset value.
    return setWifiAdbState(enabled, std::nullopt, std::forward<Token>(token));
}

template <typename Token>
auto VorlenBluetoothSDK::requestVersionInfo(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->requestVersionInfoImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::checkForOtaUpdate(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->checkForOtaUpdateImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::sendOtaQueryStatus(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->sendOtaQueryStatusImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::startOtaUpdate(Token&& token)
{
    return spawnOnMain(std::forward<Token>(token), [](auto self) { return self->startOtaUpdateImpl(); });
}

template <typename Token>
auto VorlenBluetoothSDK::startOtaUpdate(std::string otaVersionUrl, Token&& token)
{
    // Giving a url selects a different Impl from the overload above, and that holds for an empty
    // string too, since nothing here looks at its content.
    return spawnOnMain(std::forward<Token>(token), [url = std::move(otaVersionUrl)](auto self) {
        return self->startOtaUpdateWithUrlImpl(url);
    });
}

template <typename Token>
auto VorlenBluetoothSDK::sendBesCrashReported(std::string incidentKey, std::string reportId, Token&& token)
{
    return spawnOnMain(std::forward<Token>(token),
                       [key = std::move(incidentKey), id = std::move(reportId)](auto self) {
                           return self->sendBesCrashReportedImpl(key, id);
                       });
}

// Body must be callable as an lvalue with a shared_ptr to the facade and return an awaitable,
// whose value_type becomes the operation's result T. The facade must already be owned by a
// shared_ptr, or shared_from_this throws out of the call itself instead of reporting through the
// token.
template <typename Token, typename Body>
auto VorlenBluetoothSDK::spawnOnMain(Token&& token, Body body)
{
    using T = typename std::invoke_result_t<Body&, std::shared_ptr<VorlenBluetoothSDK>>::value_type;
    auto executor = Runtime::shared().executor();
    // void has to be named separately because it does not count as default constructible, and the
    // other branch would then try to form std::optional<void>. So awaitable<void> and
    // awaitable<bool> both go straight to co_spawn, while a result that can only be built from
    // values takes the longer path.
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
        return asio::co_spawn(executor, startedLater<T>(shared_from_this(), std::move(body)),
                              std::forward<Token>(token));
    } else {
        // Asio's own completion hands a default-made value with an error; these results have none, so the
        // error path gets a placeholder that no well-formed handler reads.
        return asio::async_initiate<Token, void(std::exception_ptr, T)>(
            [executor](auto handler, std::shared_ptr<VorlenBluetoothSDK> self, Body body) {
                // The executor and the slot are read before the handler is moved into the
                // completion below. A handler bound to a strand is completed on that strand while
                // the operation itself runs on the Runtime's executor; a handler with no executor
                // of its own falls back to the Runtime's.
                auto target = asio::get_associated_executor(handler, executor);
                // The caller's cancellation reaches the operation as it does through a plain co_spawn.
                auto slot = asio::get_associated_cancellation_slot(handler);
                // Wrapping the result in std::optional gives co_spawn a type it can
                // default-construct when the coroutine throws. The slot is bound again because the
                // lambda that replaces the caller's handler has none of its own.
                asio::co_spawn(executor, optionally(startedLater<T>(std::move(self), std::move(body))),
                               asio::bind_cancellation_slot(
                                   slot, [handler = std::move(handler), target](std::exception_ptr error,
                                                                                std::optional<T> value) mutable {
                                       // The inner lambda carries no associated executor, so the
                                       // hop to the handler's executor is made by hand. The
                                       // handler is moved along and invoked once, as an rvalue,
                                       // which also allows move-only handlers.
                                       asio::dispatch(target, [handler = std::move(handler), error,
                                                               value = std::move(value)]() mutable {
                                           // The optional is empty exactly when error is set: a
                                           // failure arrives as (error, nullopt) and goes out as
                                           // (error, placeholder), a success arrives as (nullptr,
                                           // value) and goes out with the value moved from the
                                           // optional. Reading *value before this test would touch
                                           // an empty optional.
                                           if (error)
                                               std::move(handler)(error, placeholder<T>());
                                           else
                                               std::move(handler)(nullptr, std::move(*value));
                                       });
                                   }));
            },
            token, shared_from_this(), std::move(body));
    }
}

// The body is only called in a later turn of the loop, so nothing of an operation begins or completes inside the
// call that asked for it; the facade lives until the operation ends. The outcome too comes a turn after the body's
// last step, so that the store changes that step made reach the delegate before the caller resumes (an unpair's
// disconnection is reported before the unpair ends).
template <typename T, typename Body>
awaitable<T> VorlenBluetoothSDK::startedLater(std::shared_ptr<VorlenBluetoothSDK> self, Body body)
{
    // Cancellation still throws at this stage. If it comes during this turn, it surfaces here or
    // at the first await of the body, and the operation ends with that error.
    co_await nextTurn();
    // The exception is stored instead of being handled in the catch block because C++ does not
    // allow co_await inside a handler, and another turn has to pass before the failure is
    // reported.
    std::exception_ptr failure;
    // The optional lets T lack a default constructor. For void it holds a bool that merely marks
    // completion, as std::optional<void> cannot exist.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    try {
        if constexpr (std::is_void_v<T>) {
            // The body is called as an lvalue and lives in this frame, as self does, so references
            // to its captures and the Impl's use of the facade hold across every suspension of the
            // Impl.
            co_await body(self);
            value.emplace(true);
        } else {
            value.emplace(co_await body(self));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An outcome already reached is given as it is, even to a caller that has cancelled since.
    co_await asio::this_coro::throw_if_cancelled(false);
    // With throwing on cancellation switched off just before, this await does not replace a
    // finished result with an abort error. Swapping the two lines would lose that.
    co_await nextTurn();
    // When failure is null, the try block ran to its end and value is filled, so the dereference
    // below needs no check of its own.
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

// An exception from op passes through untouched, so the returned optional always holds a value;
// the empty one comes from co_spawn on failure. The awaitable can only be moved, and awaiting it
// requires an rvalue.
template <typename T>
awaitable<std::optional<T>> VorlenBluetoothSDK::optionally(awaitable<T> op)
{
    co_return std::optional<T>(co_await std::move(op));
}

template <typename T>
T VorlenBluetoothSDK::placeholder()
{
    if constexpr (std::is_constructible_v<T, Dictionary>)
        return T(Dictionary::object());
    else
        return T::fromValues(Dictionary::object());
}
} // namespace vorlen
