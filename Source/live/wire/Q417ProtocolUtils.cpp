#include "vorlen/live/wire/Q417ProtocolUtils.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::live::Q417ProtocolUtils {

namespace {

// Text that is not UTF-8 cannot be written as JSON; it gives nothing rather than a thrown error.
std::optional<std::string> dumpJson(const nlohmann::json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

Bytes packDataToQ417(std::span<const std::uint8_t> payload, std::uint8_t cmdType, bool littleEndian)
{
    const std::size_t n = payload.size();
    const auto low = static_cast<std::uint8_t>(n & 0xFF);
    const auto high = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    Bytes frame;
    frame.reserve(n + FRAME_OVERHEAD);
    frame.insert(frame.end(), std::begin(CMD_START_CODE), std::end(CMD_START_CODE));
    frame.push_back(cmdType);
    if (littleEndian) {
        frame.push_back(low);
        frame.push_back(high);
    } else {
        frame.push_back(high);
        frame.push_back(low);
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.insert(frame.end(), std::begin(CMD_END_CODE), std::end(CMD_END_CODE));
    return frame;
}

Bytes packDataCommand(std::span<const std::uint8_t> payload, std::uint8_t cmdType)
{
    return packDataToQ417(payload, cmdType, false);
}

std::optional<Bytes> packJson(std::string_view message, bool wakeUp, bool littleEndian)
{
    nlohmann::json wrapper = {{std::string(FIELD_C), std::string(message)}};
    if (wakeUp)
        wrapper[std::string(FIELD_W)] = 1;
    const auto text = dumpJson(wrapper);
    if (!text)
        return std::nullopt;
    return packDataToQ417(bytesOf(*text), CMD_TYPE_STRING, littleEndian);
}

std::optional<std::string> createCWrappedJson(std::string_view message)
{
    return dumpJson(nlohmann::json{{std::string(FIELD_C), std::string(message)}});
}

std::optional<Bytes> packRawCommand(nlohmann::json command, bool wakeUp, bool littleEndian)
{
    if (!command.is_object())
        return std::nullopt;
    if (wakeUp)
        command[std::string(FIELD_W)] = 1;
    const auto text = dumpJson(command);
    if (!text)
        return std::nullopt;
    return packDataToQ417(bytesOf(*text), CMD_TYPE_STRING, littleEndian);
}

bool isQ417ProtocolFormat(std::span<const std::uint8_t> data)
{
    return data.size() >= FRAME_OVERHEAD && data[0] == CMD_START_CODE[0] && data[1] == CMD_START_CODE[1];
}

std::optional<Bytes> extractPayloadFromQ417(std::span<const std::uint8_t> data)
{
    if (!isQ417ProtocolFormat(data))
        return std::nullopt;
    // The glasses write either length order; a fixed little-endian read finds nothing in a big-endian frame.
    std::size_t n = data[3] | (static_cast<std::size_t>(data[4]) << 8);
    if (const auto detected = q417DetectStringLength(data))
        n = detected->length;
    if (data.size() < n + FRAME_OVERHEAD)
        return std::nullopt;
    return Bytes(data.begin() + 5, data.begin() + 5 + static_cast<std::ptrdiff_t>(n));
}

bool isCWrappedJson(std::string_view text)
{
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return false;
    if (value.size() == 1 && value.contains(FIELD_C))
        return true;
    return value.contains(FIELD_C) && value.contains(FIELD_V) && value.contains(FIELD_B);
}

std::optional<DetectedLength> q417DetectStringLength(std::span<const std::uint8_t> frame)
{
    if (frame.size() < FRAME_OVERHEAD)
        return std::nullopt;
    const std::size_t le = frame[3] + 256 * static_cast<std::size_t>(frame[4]);
    const std::size_t be = 256 * static_cast<std::size_t>(frame[3]) + frame[4];
    const auto fits = [&](std::size_t n) { return n >= 1 && n <= MAX_DETECTED_LENGTH && frame.size() >= n + 7; };
    const auto endsWithEndCode = [&](std::size_t i) {
        return i + 1 < frame.size() && frame[i] == CMD_END_CODE[0] && frame[i + 1] == CMD_END_CODE[1];
    };
    const bool leFits = fits(le);
    const bool beFits = fits(be);
    if (leFits && beFits) {
        if (endsWithEndCode(le + 5))
            return DetectedLength{le, true};
        if (endsWithEndCode(be + 5))
            return DetectedLength{be, false};
        return be < le ? DetectedLength{be, false} : DetectedLength{le, true};
    }
    if (leFits)
        return DetectedLength{le, true};
    if (beFits)
        return DetectedLength{be, false};
    return std::nullopt;
}

} // namespace vorlen::live::Q417ProtocolUtils
