#include "core/BluetoothViewModel.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

namespace vorlen::example {

// ---- display test and input settings

void BluetoothViewModel::requireDisplaySupport(const std::string& action)
{
    requireConnected(action);
    if (supportsDisplay(glassesValues.get()))
        return;
    throw ExampleActionError("This glasses model has no display, so " + action + " is unavailable.");
}

// The action reads as requested at once; once the kit has handed the text on (it awaits no answer of the glasses),
// the action line says so, or why it could not, unless a newer action has taken the line meanwhile.
void BluetoothViewModel::sendToDisplay(const std::string& name, std::function<awaitable<void>()> send)
{
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    spawnDetached([weak, name, send = std::move(send)]() -> awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await send();
        } catch (...) {
            failure = std::current_exception();
        }
        auto self = weak.lock();
        if (!self || self->lastAction.get() != "Requested: " + name)
            co_return;
        if (failure) {
            const auto description = errorDescription(failure);
            self->lastAction = "Failed: " + name + " - " + description;
            self->append("TX", name + " failed: " + description);
        } else {
            self->lastAction = "Sent to the glasses: " + name;
        }
    });
}

void BluetoothViewModel::displayHello()
{
    runAction("Display Hello", [this] {
        requireDisplaySupport("display text");
        auto sdk = sdk_;
        sendToDisplay("Display Hello", [sdk]() -> awaitable<void> {
            co_await sdk->displayText("Hello from Vorlen Bluetooth SDK", 0, 0, 24);
        });
    });
}

void BluetoothViewModel::clearDisplay()
{
    runAction("Clear Display", [this] {
        requireDisplaySupport("clear the display");
        auto sdk = sdk_;
        sendToDisplay("Clear Display", [sdk]() -> awaitable<void> { co_await sdk->clearDisplay(); });
    });
}

void BluetoothViewModel::setGalleryModeEnabled(bool enabled)
{
    const std::string title = enabled ? "Save in gallery mode" : "Report button events";
    galleryModeFailure = std::nullopt;
    const auto serial = ++galleryModeSerial_;
    runAsyncAction(title, [this, enabled, title, serial]() -> awaitable<void> {
        const auto generation = glassesConnectionGeneration_;
        try {
            requireConnected("change gallery mode");
            auto ack = co_await sdk_->setGalleryModeEnabled(enabled);
            append("LIVE", "settings_ack " + describeSettingsAck(ack));
            galleryModeEnabled = enabled;
            if (glassesConnectionGeneration_ == generation && galleryModeSerial_ == serial)
                galleryModeConfirmed = true;
        } catch (...) {
            // The chips follow what the glasses acknowledged, so a refusal would otherwise show nowhere on the card;
            // a failure of glasses gone since, or one a newer choice has overtaken, no longer tells of the mode.
            if (glassesConnectionGeneration_ == generation && galleryModeSerial_ == serial)
                galleryModeFailure = title + " failed: " + errorDescription(std::current_exception());
            throw;
        }
    });
}

namespace {
// The kit gives the acknowledgement 15 s; a kit that loses the question still leaves the card with a verdict.
constexpr auto galleryModeConfirmBound = std::chrono::seconds(20);

} // namespace

void BluetoothViewModel::confirmGalleryModeOnConnect()
{
    galleryModeConfirmed = false;
    if (!isVorlenLiveRuntime(glassesValues.get()))
        return;
    const bool enabled = galleryModeEnabled.get();
    const auto serial = ++galleryModeSerial_;
    const auto generation = glassesConnectionGeneration_;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    auto sdk = sdk_;
    spawnDetached([weak, sdk, enabled, serial, generation]() -> awaitable<void> {
        std::optional<SettingsAckEvent> ack;
        std::string failure = "no answer within " + std::to_string(galleryModeConfirmBound.count()) + " s";
        try {
            // Named locals: g++ ends a temporary inside a co_await too early.
            auto asked = sdk->setGalleryModeEnabled(enabled);
            auto answer = co_await withTimeout(std::move(asked), galleryModeConfirmBound);
            ack = std::move(answer);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        auto self = weak.lock();
        // A newer choice, or glasses connected since, own the switch: this answer settles nothing of theirs.
        if (!self || self->galleryModeSerial_ != serial || self->glassesConnectionGeneration_ != generation)
            co_return;
        if (!ack) {
            const auto said = std::string("The glasses did not confirm gallery mode ") + (enabled ? "on" : "off") +
                              " after connecting: " + failure;
            self->galleryModeFailure = said;
            self->append("TX", said);
            co_return;
        }
        self->append("LIVE", "settings_ack " + describeSettingsAck(*ack));
        self->galleryModeConfirmed = true;
    });
}

void BluetoothViewModel::setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled)
{
    if (touchGesturePending.get())
        return;
    const auto generation = glassesConnectionGeneration_;
    touchGesturePending = gesture;
    std::string title =
        std::string(enabled ? "Enable" : "Disable") + " " + std::string(rawValue(gesture)) + " default action";
    runAsyncAction(title, [this, gesture, enabled, generation]() -> awaitable<void> {
        auto complete = [this, generation] {
            if (glassesConnectionGeneration_ == generation)
                touchGesturePending = std::nullopt;
        };
        try {
            requireConnected("change touchpad default actions");
            auto ack = co_await sdk_->setTouchGestureDefaultBehaviorEnabled(gesture, enabled);
            if (glassesConnectionGeneration_ == generation) {
                append("LIVE", "settings_ack " + describeSettingsAck(ack));
                auto map = touchGestureDefaults.get();
                map[gesture] = enabled;
                touchGestureDefaults = map;
            }
        } catch (...) {
            complete();
            throw;
        }
        complete();
    });
}

void BluetoothViewModel::setVoiceActivityDetectionEnabled(bool enabled)
{
    runAction(enabled ? "Enable voice activity detection" : "Disable voice activity detection", [this, enabled] {
        requireConnected("change voice activity detection");
        voiceActivityDetectionEnabled = enabled;
        // The glasses stop reporting speech with their detection off: the last report no longer holds.
        if (!enabled)
            speaking = std::nullopt;
        auto sdk = sdk_;
        spawnDetached([sdk, enabled]() -> awaitable<void> { co_await sdk->setVoiceActivityDetectionEnabled(enabled); });
    });
}

} // namespace vorlen::example
