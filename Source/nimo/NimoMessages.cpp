#include "vorlen/nimo/NimoMessages.hpp"

#include "vorlen/nimo/NimoProtocol.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

namespace vorlen::nimo::NimoMessages {

std::optional<BatteryReading> battery(std::span<const std::uint8_t> body)
{
    if (body.size() < 4)
        return std::nullopt;
    return BatteryReading{body[0], body[1], body[2] == 1, body[3] == 1};
}

std::optional<Heartbeat> heartbeat(std::span<const std::uint8_t> body)
{
    if (body.size() < 10)
        return std::nullopt;
    return Heartbeat{body[8] != 0, body[9] != 0};
}

InputAction input(int code)
{
    using namespace NimoProtocol;
    using Kind = InputAction::Kind;
    switch (code) {
    case INPUT_HEAD_UP:
        return {Kind::headUp, {}};
    case INPUT_HEAD_DOWN:
        return {Kind::headDown, {}};
    case INPUT_CLICK_RIGHT:
    case INPUT_CLICK_LEFT:
        return {Kind::touch, "single_tap"};
    case INPUT_DOUBLE_CLICK_RIGHT:
    case INPUT_DOUBLE_CLICK_LEFT:
        return {Kind::touch, "double_tap"};
    case INPUT_LONG_PRESS_RIGHT:
    case INPUT_LONG_PRESS_LEFT:
        return {Kind::touch, "long_press"};
    case INPUT_TOUCH_PRESS_RIGHT:
    case INPUT_TOUCH_RELEASE_RIGHT:
    case INPUT_TOUCH_PRESS_LEFT:
    case INPUT_TOUCH_RELEASE_LEFT:
        return {Kind::ignored, {}};
    default:
        return {Kind::unknown, {}};
    }
}

std::optional<std::string> packedVersion(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return std::nullopt;
    const std::uint32_t v = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                            (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return std::to_string(v >> 28) + "." + std::to_string((v >> 21) & 0x7F) + "." + std::to_string((v >> 12) & 0x1FF) +
           "." + std::to_string(v & 0xFFF);
}

std::string detailVersion(std::span<const std::uint8_t> data)
{
    std::size_t end = data.size();
    while (end > 0 && data[end - 1] == 0)
        --end;
    if (end > static_cast<std::size_t>(INT32_MAX))
        return {};
    const auto* bytes = data.data();
    const auto length = static_cast<std::int32_t>(end);

    // Strict UTF-8, remembering where the first and last non-white code points lie.
    std::int32_t first = -1;
    std::int32_t last = 0;
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            return {};
        if (!u_isUWhiteSpace(c)) {
            if (first < 0)
                first = start;
            last = at;
        }
    }
    if (first < 0)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes) + first, static_cast<std::size_t>(last - first));
}

bool isCanvasResponse(std::span<const std::uint8_t> notification)
{
    using namespace NimoProtocol;
    if (notification.size() < 10 || notification[8] != CMD_CONTROL_INSTRUCTION)
        return false;
    const int key = notification[9];
    return key == CTRL_ENTER_APP || key == CTRL_QUIT_APP || key == CTRL_UPDATE_CONTENT;
}

} // namespace vorlen::nimo::NimoMessages
