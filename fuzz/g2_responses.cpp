// One reassembled G2 message as the glasses may send it on the device-settings, settings or dashboard service,
// read by each of those services' parsers. A battery level is always a percentage, firmware texts are valid
// UTF-8, and a dashboard answer always reads back as command 4.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/inbound/G2Responses.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    (void)parseDevSettingsResponse(input);
    auto checkInfo = [](const G2DeviceInfo& info) {
        vorlen::fuzz::check(!info.batteryLevel || (*info.batteryLevel >= 0 && *info.batteryLevel <= 100),
                            "battery level outside 0 to 100");
        for (const auto& version : {info.leftFirmwareVersion, info.rightFirmwareVersion})
            if (version)
                vorlen::fuzz::check(
                    isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(version->data()), version->size())),
                    "firmware text not UTF-8");
    };
    checkInfo(parseDeviceInfo(input));
    if (const auto response = parseG2SettingResponse(input); response && response->deviceInfo)
        checkInfo(*response->deviceInfo);
    if (const auto answer = dashboardAnswer(input)) {
        const auto fields = ProtobufReader(*answer).parseFields();
        const auto it = fields.find(1);
        vorlen::fuzz::check(it != fields.end() && std::get<std::int32_t>(it->second) == 4, "answer is not command 4");
    }
    (void)hexCompact(input, 32);
    return 0;
}
