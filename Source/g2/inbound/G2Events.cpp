/*
 * Turns raw bytes and parsed protobuf fields from the glasses into gesture names, IMU samples,
 * addresses, audio blocks and log text. The functions are free and keep no state, so a caller that
 * needs history passes it in, as with the previous audio block. The parsers answer unusable input
 * with an empty optional, which the caller has to check. G2Inbound uses them while it handles a
 * message, both for decisions and for its log lines.
 */
#include "vorlen/g2/inbound/G2Events.hpp"

#include "vorlen/g2/inbound/G2Responses.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace vorlen::g2 {

std::string_view osEventTypeName(OsEventType type)
{
    switch (type) {
    case OsEventType::click:
        return "click";
    case OsEventType::scrollTop:
        return "scrollTop";
    case OsEventType::scrollBottom:
        return "scrollBottom";
    case OsEventType::doubleClick:
        return "doubleClick";
    case OsEventType::foregroundEnter:
        return "foregroundEnter";
    case OsEventType::foregroundExit:
        return "foregroundExit";
    case OsEventType::abnormalExit:
        return "abnormalExit";
    case OsEventType::systemExit:
        return "systemExit";
    case OsEventType::imuDataReport:
        return "imuDataReport";
    }
    // Reached only by a value outside the listed enumerators. With no default in the switch, a
    // compiler can warn when a new enumerator is left out.
    return "unknown";
}

std::optional<std::string_view> mapEventTypeToGesture(OsEventType type)
{
    switch (type) {
    case OsEventType::click:
        return "single_tap";
    case OsEventType::scrollTop:
        return "swipe_up";
    case OsEventType::scrollBottom:
        return "swipe_down";
    case OsEventType::doubleClick:
        return "double_tap";
    case OsEventType::foregroundEnter:
        return "foreground_enter";
    case OsEventType::foregroundExit:
        return "foreground_exit";
    case OsEventType::systemExit:
        return "system_exit";
    // These carry no gesture, so handleTouchEvent deals with them itself: IMU reports before it
    // asks for a gesture, abnormal exits when none comes back.
    case OsEventType::abnormalExit:
    case OsEventType::imuDataReport:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ImuSample> parseImuReportData(std::span<const std::uint8_t> data)
{
    std::optional<float> axes[3];
    for (std::size_t at = 0; at < data.size();) {
        const std::uint8_t tag = data[at++];
        // The low three bits of a tag are the wire type, 5 for fixed 32 bits, and the rest is the
        // field number. Tag 0x0D gives type 5 and field 1; the bytes 00 00 80 3F after it make
        // 0x3F800000, so x is 1.0. Axes read before a stop still count.
        if ((tag & 7) != 5 || data.size() - at < 4)
            break;
        const std::uint32_t raw = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                                  std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
        at += 4;
        const int field = tag >> 3;
        // Other fixed-32 fields are stepped over, and a repeated axis keeps its last value.
        if (field >= 1 && field <= 3)
            axes[field - 1] = std::bit_cast<float>(raw);
    }
    if (!axes[0] || !axes[1] || !axes[2])
        return std::nullopt;
    return ImuSample{*axes[0], *axes[1], *axes[2]};
}

std::optional<std::array<std::uint8_t, 6>> ringMacBytes(std::string_view text)
{
    std::array<std::uint8_t, 6> bytes{};
    std::size_t count = 0;
    while (true) {
        const auto colon = text.find(':');
        // Without a colon left, substr takes the whole rest, so the last part is handled like the
        // others. A trailing colon only adds an empty part.
        const auto part = text.substr(0, colon);
        if (!part.empty()) {
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
            // The whole part must be read as hex: "1G" and "0x1F" stop early and are left out,
            // while "A" counts as 0x0A.
            if (ec == std::errc{} && end == part.data() + part.size() && value <= 0xFF) {
                // A seventh valid byte rejects the whole text instead of being cut off.
                if (count == bytes.size())
                    return std::nullopt;
                bytes[count++] = static_cast<std::uint8_t>(value);
            }
        }
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    if (count != bytes.size())
        return std::nullopt;
    return bytes;
}

std::optional<Bytes> audioBlock(std::span<const std::uint8_t> value, const std::optional<Bytes>& previous)
{
    // The cut comes before the comparison, so blocks that differ only after byte 200 count as
    // repeats. 205 bytes give 200, 90 stay 90, and 39 give nothing.
    const auto n = std::min(value.size(), g2AudioMaxBlock);
    if (n < g2AudioFrameSize)
        return std::nullopt;
    Bytes block(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
    if (previous && *previous == block)
        return std::nullopt;
    return block;
}

bool isHeartbeatEcho(std::span<const std::uint8_t> payload)
{
    // The search needs hexCompact to give upper-case digits without separators.
    return hexCompact(payload).find("080C7A02100C") != std::string::npos;
}

std::string shortestFloat(float value)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so the string is built from the end pointer.
    std::string out(text, ec == std::errc{} ? end : text);
    // The letter n catches "nan" and "inf", which must not gain a ".0". 2 becomes "2.0" and 0.5
    // stays "0.5".
    if (out.find_first_of(".eEn") == std::string::npos)
        out += ".0";
    return out;
}

std::string fieldsText(const std::map<int, ProtobufReader::Value>& fields)
{
    std::string text = "[";
    for (const auto& [number, value] : fields) {
        if (text.size() > 1)
            text += ", ";
        text += std::to_string(number) + ": ";
        if (const auto* v = std::get_if<std::int32_t>(&value))
            text += std::to_string(*v);
        else
            text += std::to_string(std::get<std::vector<std::uint8_t>>(value).size()) + " bytes";
    }
    return text + "]";
}

std::optional<std::string> nulTrimmedText(const std::map<int, ProtobufReader::Value>& fields, int field)
{
    const auto* bytes = bytesField(fields, field);
    if (!bytes || !isValidUtf8(*bytes))
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    const auto first = text.find_first_not_of('\0');
    // Nothing but NULs, or no bytes at all, gives an empty string, which differs from the missing
    // result above. NULs inside the text stay.
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of('\0');
    return text.substr(first, last - first + 1);
}

} // namespace vorlen::g2
