#include "vorlen/nimo/NimoCommandPayloads.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen::nimo::NimoCommandPayloads {

std::uint8_t brightnessLevel(int percent)
{
    const double scaled = std::clamp(percent, 0, 100) / 100.0 * NimoProtocol::MAX_BRIGHTNESS_LEVEL;
    return static_cast<std::uint8_t>(std::lround(scaled));
}

std::size_t writeUtf8Padded(std::span<std::uint8_t> buffer, std::size_t offset, std::string_view text,
                            std::size_t maxLen)
{
    std::size_t n = text.size();
    if (n > maxLen) {
        n = maxLen;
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
    std::array<std::uint8_t, NOTIFICATION_RECORD_SIZE> record{};
    record[0] = static_cast<std::uint8_t>(std::clamp(notificationAppId, 0, 255));
    writeUtf8Padded(record, 1, title, NOTIFICATION_TITLE_MAX);
    std::copy(deviceTime.begin(), deviceTime.end(), record.begin() + 52);
    // The glasses read exactly this many content bytes, so it must not count the bytes of a character cut off.
    const std::size_t written = writeUtf8Padded(record, 63, content, NOTIFICATION_CONTENT_MAX);
    record[61] = static_cast<std::uint8_t>(written & 0xFF);
    record[62] = static_cast<std::uint8_t>(written >> 8);
    return record;
}

} // namespace vorlen::nimo::NimoCommandPayloads
