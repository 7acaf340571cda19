/*
 * Builds the bytes of the driver's device commands, clamping the numeric arguments on the way.
 * Commands other than the time one go through the local `frame` helper, which asks for an
 * acknowledgement unless told otherwise. `notificationRecord` is different: it returns a bare
 * record of fixed size, filled through `writeUtf8Padded`, and leaves the framing to its caller.
 * Nothing is kept between calls.
 */
#include "vorlen/nimo/NimoCommandPayloads.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen::nimo::NimoCommandPayloads {

std::uint8_t brightnessLevel(int percent)
{
    // On the 16-step scale 50 gives 8, while 3 gives 0.48 and so rounds down to 0.
    const double scaled = std::clamp(percent, 0, 100) / 100.0 * NimoProtocol::MAX_BRIGHTNESS_LEVEL;
    return static_cast<std::uint8_t>(std::lround(scaled));
}

std::size_t writeUtf8Padded(std::span<std::uint8_t> buffer, std::size_t offset, std::string_view text,
                            std::size_t maxLen)
{
    std::size_t n = text.size();
    if (n > maxLen) {
        n = maxLen;
        // Steps back while the first byte left out is a continuation byte. With "aé" (three bytes)
        // and a limit of 2, `text[2]` continues the é, so n drops to 1 and only the "a" is
        // written. `text[n]` is readable because n is below the text's size here.
        while (n > 0 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    // Never past the buffer, whatever the caller's offset.
    n = offset >= buffer.size() ? 0 : std::min(n, buffer.size() - offset);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, buffer.begin() + static_cast<long>(offset));
    return n;
}

std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE>
notificationRecord(int notificationAppId, std::string_view title, std::string_view content,
                   const std::array<std::uint8_t, NimoFrameCodec::DEVICE_TIME_SIZE>& deviceTime)
{
    // Zero-filled first, so a short title or content is padded with zeros. The id is at 0, the
    // title at 1 to 51, the time at 52 to 60, the length at 61 and 62, and the content from 63 to
    // 318.
    std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE> record{};
    record[0] = static_cast<std::uint8_t>(std::clamp(notificationAppId, 0, 255));
    writeUtf8Padded(record, 1, title, NOTIFICATION_TITLE_MAX);
    std::copy(deviceTime.begin(), deviceTime.end(), record.begin() + 52);
    // The glasses read exactly this many content bytes, so it must not count the bytes of a character cut off.
    const std::size_t written = writeUtf8Padded(record, 63, content, NOTIFICATION_CONTENT_MAX);
    // Low byte first: a full content of 256 bytes is stored as 0x00, 0x01.
    record[61] = static_cast<std::uint8_t>(written & 0xFF);
    record[62] = static_cast<std::uint8_t>(written >> 8);
    return record;
}

namespace {

Bytes frame(int cmd, int key, std::initializer_list<std::uint8_t> payload, bool needsAck = true)
{
    const Bytes bytes(payload);
    return NimoFrameCodec::encodeFrame(cmd, key, bytes, 0, needsAck);
}

std::uint8_t clampedByte(int value, int low, int high)
{
    return static_cast<std::uint8_t>(std::clamp(value, low, high));
}

} // namespace

using namespace NimoProtocol;

std::vector<Bytes> brightnessFrames(int percent, bool autoMode)
{
    // The mode goes first, so a manual level reaches glasses that have already left automatic
    // brightness. In automatic mode the percentage is ignored and one frame is returned.
    std::vector<Bytes> frames{frame(CMD_SET_PARAMETER, SET_AUTO_BRIGHTNESS, {std::uint8_t(autoMode ? 1 : 0)})};
    if (!autoMode)
        frames.push_back(frame(CMD_SET_PARAMETER, SET_BRIGHTNESS, {brightnessLevel(percent)}));
    return frames;
}

std::vector<Bytes> dashboardPositionFrames(int height, int depth)
{
    return {frame(CMD_SET_PARAMETER, SET_HEIGHT_LEVEL, {clampedByte(height, 0, 10)}),
            frame(CMD_SET_PARAMETER, SET_DISTANCE, {clampedByte(depth, 0, 10)})};
}

std::vector<Bytes> headUpAngleFrames(int angle)
{
    // The head-up display is switched on before its angle is set. An angle of 120 is sent as 90.
    return {frame(CMD_SET_PARAMETER, SET_HEADUP_DISPLAY, {1}),
            frame(CMD_SET_PARAMETER, SET_ANGLE, {1, clampedByte(angle, 0, 90)})};
}

Bytes silentModeFrame(bool enabled)
{
    return frame(CMD_SET_PARAMETER, SET_DISPLAY_OFF, {std::uint8_t(enabled ? 1 : 0)});
}

Bytes batteryQueryFrame()
{
    return frame(CMD_GET_PARAMETER, GET_BATTERY, {});
}

std::vector<Bytes> versionQueryFrames()
{
    return {frame(CMD_GET_PARAMETER, GET_VERSION, {}), frame(CMD_GET_PARAMETER, GET_VERSION_DETAIL, {})};
}

Bytes twsQueryFrame()
{
    return frame(CMD_GET_PARAMETER, GET_TWS_STATUS, {});
}

Bytes setTimeFrame(const std::array<std::uint8_t, NimoFrameCodec::DEVICE_TIME_SIZE>& deviceTime)
{
    return NimoFrameCodec::encodeFrame(CMD_SET_PARAMETER, SET_TIME, deviceTime);
}

Bytes phoneTypeFrame()
{
    return frame(CMD_SET_PARAMETER, SET_PHONE_TYPE, {std::uint8_t(PHONE_TYPE_IOS)}, false);
}

Bytes menuLanguageFrame()
{
    return frame(CMD_SET_PARAMETER, SET_SYSTEM_LANGUAGE, {LANGUAGE_ENGLISH});
}

Bytes factoryResetFrame()
{
    return frame(CMD_CONTROL_FACTORY, FACTORY_RECOVER, {});
}

} // namespace vorlen::nimo::NimoCommandPayloads
