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
    runAsyncAction("RGB LED " + mode, [this, mode]() -> awaitable<void> {
        requireConnected("control the RGB LED");
        ledMode = mode;
        co_await sendRgbLedRequest(mode, ledColor.get());
    });
}

void BluetoothViewModel::selectLedColor(const std::string& color)
{
    runAsyncAction("RGB LED color " + upper(color), [this, color]() -> awaitable<void> {
        requireConnected("control the RGB LED");
        if (!validLedColors_.count(color))
            throw ExampleActionError("Unsupported RGB LED color: " + color);
        ledColor = color;
        if (ledMode.get() != "Off")
            co_await sendRgbLedRequest(ledMode.get(), color);
    });
}

awaitable<void> BluetoothViewModel::sendRgbLedRequest(std::string mode, std::string color)
{
    auto pattern = rgbLedRequest(mode, color);
    RgbLedRequest request{uniqueTimedRequestId("rgb-"),
                          std::string("com.vorlen.bluetoothsdk.example.ios"),
                          pattern.action,
                          pattern.color,
                          pattern.onDurationMs,
                          pattern.offDurationMs,
                          pattern.count};
    auto answer = co_await sdk_->rgbLedControl(std::move(request));
    append("LIVE", "RGB LED ack " + answer.requestId());
}

} // namespace vorlen::example
