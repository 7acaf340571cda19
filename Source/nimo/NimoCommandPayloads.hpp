#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorlen::nimo {

// Payloads of the driver's own device commands, kept apart from the driver so they can be checked byte for byte.
namespace NimoCommandPayloads {

inline constexpr std::size_t NOTIFICATION_RECORD_SIZE = 319;
inline constexpr std::size_t NOTIFICATION_TITLE_MAX = 51;
inline constexpr std::size_t NOTIFICATION_CONTENT_MAX = 256;

// A 0 to 100 percentage, clamped, on the glasses' 0 to 16 scale, rounded to nearest with halves away from zero.
std::uint8_t brightnessLevel(int percent);

// Writes at most `maxLen` UTF-8 bytes of the text from `offset`, cut so that no character is split; returns the
// number written. The rest of the buffer is left as it was.
std::size_t writeUtf8Padded(std::span<std::uint8_t> buffer, std::size_t offset, std::string_view text,
                            std::size_t maxLen);

// The 319-byte record of one phone notification: app id, title (51), device time (9), content length (LE16) and
// content (256). The length counts the content bytes actually written.
std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE>
notificationRecord(int notificationAppId, std::string_view title, std::string_view content,
                   const std::array<std::uint8_t, NimoFrameCodec::DEVICE_TIME_SIZE>& deviceTime);

// The frames each command sends, in sending order. Out-of-range arguments are clamped, never refused.
std::vector<Bytes> brightnessFrames(int percent, bool autoMode);
std::vector<Bytes> dashboardPositionFrames(int height, int depth);
std::vector<Bytes> headUpAngleFrames(int angle);
Bytes silentModeFrame(bool enabled);
Bytes batteryQueryFrame();
std::vector<Bytes> versionQueryFrames();
Bytes twsQueryFrame();
Bytes setTimeFrame(const std::array<std::uint8_t, NimoFrameCodec::DEVICE_TIME_SIZE>& deviceTime);
// Sent when the handshake completes; the glasses do not acknowledge the phone type.
Bytes phoneTypeFrame();
Bytes menuLanguageFrame();
Bytes factoryResetFrame();

} // namespace NimoCommandPayloads

} // namespace vorlen::nimo
