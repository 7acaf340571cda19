#include "core/BluetoothViewModel.hpp"
#include "core/RequestIdentifiers.hpp"

#include <algorithm>

namespace vorlen::example {

namespace {
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

// ---- RGB LED

BluetoothViewModel::LedPattern BluetoothViewModel::rgbLedRequest(const std::string& mode, const std::string& color)
{
    auto c = rgbLedColorFromRawValue(color);
    if (mode == "Solid")
        return {RgbLedAction::on, c, 30000, 0, 1};
    if (mode == "Pulse")
        return {RgbLedAction::on, c, 900, 900, 6};
    if (mode == "Blink")
        return {RgbLedAction::on, c, 250, 250, 12};
    return {RgbLedAction::off, std::nullopt, 0, 0, 0};
}

void BluetoothViewModel::selectLedMode(const std::string& mode)
{
    const std::string title = "RGB LED " + mode;
    ledFailure = std::nullopt;
    const auto serial = ++ledActionSerial_;
    runAsyncAction(title, [this, mode, title, serial]() -> awaitable<void> {
        const auto generation = glassesConnectionGeneration_;
        try {
            requireConnected("control the RGB LED");
            ledMode = mode;
            co_await sendRgbLedRequest(mode, ledColor.get());
        } catch (...) {
            showLedFailure(title, std::current_exception(), generation, serial);
            throw;
        }
    });
}

void BluetoothViewModel::selectLedColor(const std::string& color)
{
    const std::string title = "RGB LED color " + upper(color);
    ledFailure = std::nullopt;
    const auto serial = ++ledActionSerial_;
    runAsyncAction(title, [this, color, title, serial]() -> awaitable<void> {
        const auto generation = glassesConnectionGeneration_;
        try {
            requireConnected("control the RGB LED");
            if (!validLedColors_.count(color))
                throw ExampleActionError("Unsupported RGB LED color: " + color);
            ledColor = color;
            if (ledMode.get() != "Off")
                co_await sendRgbLedRequest(ledMode.get(), color);
        } catch (...) {
            showLedFailure(title, std::current_exception(), generation, serial);
            throw;
        }
    });
}

// The card shows only what the glasses confirmed, so a refusal or a request left unanswered would otherwise show
// nowhere on it. A failure of glasses that have gone since, or one that a newer choice has overtaken, tells nothing of
// the LED now.
void BluetoothViewModel::showLedFailure(const std::string& title, std::exception_ptr failure, std::int64_t generation,
                                        std::uint64_t serial)
{
    if (glassesConnectionGeneration_ == generation && ledActionSerial_ == serial)
        ledFailure = title + " failed: " + errorDescription(failure);
}

awaitable<void> BluetoothViewModel::sendRgbLedRequest(std::string mode, std::string color)
{
    auto pattern = rgbLedRequest(mode, color);
    RgbLedRequest request{env_.requestIds->next("rgb-"),
                          std::string("com.vorlen.bluetoothsdk.example.ios"),
                          pattern.action,
                          pattern.color,
                          pattern.onDurationMs,
                          pattern.offDurationMs,
                          pattern.count};
    const auto serial = ++ledRequestSerial_;
    auto answer = co_await sdk_->rgbLedControl(std::move(request));
    append("LIVE", "RGB LED ack " + answer.requestId());
    if (serial == ledRequestSerial_)
        confirmLedPattern(mode, color, pattern);
}

void BluetoothViewModel::confirmLedPattern(const std::string& mode, const std::string& color, const LedPattern& pattern)
{
    ledPatternEndTask_.reset();
    if (pattern.action == RgbLedAction::off) {
        ledLitMode = "Off";
        return;
    }
    ledLitMode = mode;
    ledLitColor = color;
    // The glasses light the pattern `count` times and then go dark on their own, without a word to the phone.
    const auto count = std::max<std::int64_t>(pattern.count, 1);
    const auto litMs = count * pattern.onDurationMs + (count - 1) * pattern.offDurationMs;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    ledPatternEndTask_ = DelayedWork::after(std::chrono::milliseconds(litMs), [weak, mode] {
        auto self = weak.lock();
        if (!self)
            return;
        self->ledLitMode = "Off";
        // The pattern is over: a colour chosen next is only kept, as while the LED is off.
        if (self->ledMode.get() == mode)
            self->ledMode = "Off";
    });
}

awaitable<void> BluetoothViewModel::switchOffLedBefore(std::string why)
{
    if (!glassesConnected() || ledLitMode.get() == "Off")
        co_return;
    ledMode = "Off";
    const std::string unconfirmed = "RGB LED switch-off not confirmed before " + why;
    std::optional<std::string> failure;
    try {
        if (!co_await withTimeout(sendRgbLedRequest("Off", ledColor.get()), switchOffCap))
            failure = unconfirmed + " within " + std::to_string(switchOffCap.count()) + " s.";
    } catch (...) {
        failure = unconfirmed + ": " + errorDescription(std::current_exception());
    }
    append(failure ? "TX" : "LIVE", failure.value_or("RGB LED switched off before " + why));
}

// Glasses that went away say nothing more of their LED, and an answer still awaited no longer speaks for it.
void BluetoothViewModel::forgetLitLed()
{
    ++ledRequestSerial_;
    ledPatternEndTask_.reset();
    ledLitMode = "Off";
    ledFailure = std::nullopt;
}

} // namespace vorlen::example
