/*
 * Parses the protobuf payloads of the glasses' settings answers into structs of optionals, and
 * builds the one reply the glasses expect on the dashboard service. Each parser reads the outer
 * fields first and then opens a nested message as a payload of its own. The functions share no
 * state and can be called in any order.
 */
#include "vorlen/g2/inbound/G2Responses.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

#include <algorithm>
#include <cstdio>

namespace vorlen::g2 {

namespace {

// Text that is not valid UTF-8 is dropped whole, so callers never see a partly decoded string.
std::optional<std::string> utf8(const ProtobufFields& fields, int field)
{
    const auto* value = bytesField(fields, field);
    if (!value || !isValidUtf8(*value))
        return std::nullopt;
    return std::string(value->begin(), value->end());
}

} // namespace

G2DevSettingsResponse parseDevSettingsResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    G2DevSettingsResponse response;
    // -1 stands for a missing command and matches none of the struct's command constants.
    response.command = varintField(fields, 1).value_or(-1);
    if (const auto* auth = bytesField(fields, 3)) {
        // A flag of 0 gives false, which differs from no flag at all: secAuth then stays empty.
        if (const auto flag = varintField(ProtobufReader(*auth).parseFields(), 1))
            response.secAuth = *flag != 0;
    }
    if (const auto* ring = bytesField(fields, 5))
        response.ringStatus = *ring;
    return response;
}

G2DeviceInfo parseDeviceInfo(std::span<const std::uint8_t> data)
{
    const auto fields = ProtobufReader(data).parseFields();
    G2DeviceInfo info;
    // A level outside the range is dropped, not clamped: 101 leaves batteryLevel empty, while 0
    // and 100 are kept.
    if (const auto level = varintField(fields, 12); level && *level >= 0 && *level <= 100)
        info.batteryLevel = *level;
    if (const auto charging = varintField(fields, 13))
        info.charging = *charging != 0;
    info.leftFirmwareVersion = utf8(fields, 5);
    info.rightFirmwareVersion = utf8(fields, 6);
    return info;
}

std::optional<G2SettingResponse> parseG2SettingResponse(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    const auto command = varintField(fields, 1);
    // Another command gives nothing, whereas command 2 or 3 without usable fields still gives a
    // response with both members empty.
    if (!command || (*command != 2 && *command != 3))
        return std::nullopt;
    G2SettingResponse response;
    if (const auto* info = bytesField(fields, 4))
        response.deviceInfo = parseDeviceInfo(*info);
    if (const auto* toApp = bytesField(fields, 5)) {
        if (const auto silent = varintField(ProtobufReader(*toApp).parseFields(), 2))
            response.silentMode = *silent != 0;
    }
    return response;
}

std::optional<Bytes> dashboardAnswer(std::span<const std::uint8_t> payload)
{
    const auto fields = ProtobufReader(payload).parseFields();
    if (varintField(fields, 1).value_or(-1) != 3)
        return std::nullopt;
    // A missing magic or a missing field 6 is answered with 0. Command 3 with magic 7 and field 6
    // holding {1: 5} gives {1: 4, 2: 7, 5: {1: 5, 2: 0}}.
    const auto magic = varintField(fields, 2).value_or(0);
    std::int32_t echoed = 0;
    if (const auto* sub = bytesField(fields, 6))
        echoed = varintField(ProtobufReader(*sub).parseFields(), 1).value_or(0);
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
    // The limit is cut to the data's size because first() must not be asked for more bytes than
    // there are. Bytes 0A FF 10 with limit 2 give "0AFF".
    for (const auto byte : data.first(std::min(limit, data.size()))) {
        char octet[3];
        std::snprintf(octet, sizeof octet, "%02X", byte);
        text += octet;
    }
    return text;
}

} // namespace vorlen::g2
