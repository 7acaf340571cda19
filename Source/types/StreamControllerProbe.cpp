#include "vorlen/types/StreamControllerProbe.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <random>

namespace vorlen {

namespace {

std::string makeUuidV4()
{
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

const std::string* nonEmptyString(const nlohmann::json& probe, const char* key)
{
    const auto it = probe.find(key);
    if (it == probe.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

} // namespace

const std::string& StreamControllerProbe::controllerId()
{
    static const std::string id = makeUuidV4(); // thread-safe one-time initialisation
    return id;
}

std::optional<nlohmann::json> StreamControllerProbe::response(const nlohmann::json& probe)
{
    if (!probe.is_object()) {
        return std::nullopt;
    }
    // Booleans are not numbers here: a probe with "protocolVersion": true is refused.
    const auto version = probe.find("protocolVersion");
    if (version == probe.end() || !version->is_number() || version->get<double>() != 1.0) {
        return std::nullopt;
    }
    const auto controller = probe.find("controllerId");
    if (controller == probe.end() || !controller->is_string() ||
        controller->get_ref<const std::string&>() != controllerId()) {
        return std::nullopt;
    }
    const auto* streamId = nonEmptyString(probe, "streamId");
    const auto* probeId = nonEmptyString(probe, "probeId");
    if (!streamId || !probeId) {
        return std::nullopt;
    }
    return nlohmann::json{
        {"type", "stream_controller_response"},
        {"protocolVersion", protocolVersion},
        {"controllerId", controllerId()},
        {"streamId", *streamId},
        {"probeId", *probeId},
    };
}

} // namespace vorlen
