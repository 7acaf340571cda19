#include "vorlen/g2/inbound/G2Responses.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

#include <algorithm>
#include <cstdio>

namespace vorlen::g2 {

namespace {

using Fields = std::map<int, ProtobufReader::Value>;

std::optional<std::int32_t> varint(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    if (it == fields.end())
        return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
        return *value;
    return std::nullopt;
}

const Bytes* bytes(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    return it == fields.end() ? nullptr : std::get_if<Bytes>(&it->second);
}

std::optional<std::string> utf8(const Fields& fields, int field)
{
    const auto* value = bytes(fields, field);
    if (!value || !isValidUtf8(*value))
        return std::nullopt;
    return std::string(value->begin(), value->end());
}

} // namespace

G2DevSettingsResponse parseDevSettingsResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    G2DevSettingsResponse response;
    response.command = varint(fields, 1).value_or(-1);
    if (const auto* auth = bytes(fields, 3)) {
        if (const auto flag = varint(ProtobufReader(*auth).parseFields(), 1))
            response.secAuth = *flag != 0;
    }
    if (const auto* ring = bytes(fields, 5))
        response.ringStatus = *ring;
    return response;
}

G2DeviceInfo parseDeviceInfo(std::span<const std::uint8_t> data)
{
    const auto fields = ProtobufReader(data).parseFields();
    G2DeviceInfo info;
    if (const auto level = varint(fields, 12); level && *level >= 0 && *level <= 100)
        info.batteryLevel = *level;
    if (const auto charging = varint(fields, 13))
        info.charging = *charging != 0;
    info.leftFirmwareVersion = utf8(fields, 5);
    info.rightFirmwareVersion = utf8(fields, 6);
    return info;
}

std::optional<G2SettingResponse> parseG2SettingResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    const auto command = varint(fields, 1);
    if (!command || (*command != 2 && *command != 3))
        return std::nullopt;
    G2SettingResponse response;
    if (const auto* info = bytes(fields, 4))
        response.deviceInfo = parseDeviceInfo(*info);
    if (const auto* toApp = bytes(fields, 5)) {
        if (const auto silent = varint(ProtobufReader(*toApp).parseFields(), 2))
            response.silentMode = *silent != 0;
    }
    return response;
}

std::optional<Bytes> dashboardAnswer(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    if (varint(fields, 1).value_or(-1) != 3)
        return std::nullopt;
    const auto magic = varint(fields, 2).value_or(0);
    std::int32_t echoed = 0;
    if (const auto* sub = bytes(fields, 6))
        echoed = varint(ProtobufReader(*sub).parseFields(), 1).value_or(0);
    ProtobufWriter inner;
    inner.writeInt32Field(1, echoed);
    inner.writeInt32Field(2, 0);
    ProtobufWriter answer;
    answer.writeInt32Field(1, 4);
    answer.writeInt32Field(2, magic);
    answer.writeMessageField(5, inner.data);
    return answer.data;
}

std::string hexCompact(std::span<const std::uint8_t> data, std::size_t limit)
{
    std::string text;
    for (const auto byte : data.first(std::min(limit, data.size()))) {
        char octet[3];
        std::snprintf(octet, sizeof octet, "%02X", byte);
        text += octet;
    }
    return text;
}

bool isValidUtf8(std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t lead = data[i];
        std::size_t extra = 0;
        std::uint32_t scalar = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            scalar = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            scalar = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= data.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            scalar = (scalar << 6) | (data[i + k] & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (scalar < smallest[extra] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace vorlen::g2
