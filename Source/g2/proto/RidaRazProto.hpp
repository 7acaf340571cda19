/*
 * Declares the command and event numbers of the RidaRaz service and the functions that build its
 * payloads. Body builders return an encoded fragment, and message builders wrap such a fragment
 * into bytes that form a complete message. For a page, encode each container first, collect the
 * results in the text and image lists, and pass both to the create or rebuild call. Raw numbers
 * from received data go through the FromRaw checks, which give nothing for values not listed here.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::g2 {

// Command in field 1 of every RidaRaz message.
enum class RidaRazCmd : std::int32_t {
    // These numbers go on the wire unchanged. They differ from the field number of the nested
    // message: createStartupPage is command 0 with its body in field 3.
    createStartupPage = 0,
    updateImageRawData = 3,
    updateTextData = 5,
    rebuildPage = 7,
    shutdownPage = 9,
    heartbeat = 12,
    audioControl = 15,
    imuControl = 19,
};

// A separate type from the outgoing commands, so that a received 2 cannot be mistaken for
// something to send.
enum class RidaRazResponseCmd : std::int32_t { osNotifyEventToApp = 2 };
std::optional<RidaRazResponseCmd> ridaRazResponseCmdFromRaw(std::int32_t raw);

// Keep the values contiguous from 0, with imuDataReport last: osEventTypeFromRaw checks only the
// two ends of the range.
enum class OsEventType : std::int32_t {
    click = 0,
    scrollTop = 1,
    scrollBottom = 2,
    doubleClick = 3,
    foregroundEnter = 4,
    foregroundExit = 5,
    abnormalExit = 6,
    systemExit = 7,
    imuDataReport = 8,
};
std::optional<OsEventType> osEventTypeFromRaw(std::int32_t raw);

// Builders of the RidaRaz service's payloads; stateless.
namespace RidaRazProto {

using Bytes = std::vector<std::uint8_t>;

// The field that holds the IMU body, not the command number, which is 19.
inline constexpr int imuCtrlSubField = 20;
inline constexpr std::int32_t imuPaceP100 = 100;
inline constexpr std::int32_t imuPaceP500 = 500;
inline constexpr std::int32_t imuPaceP1000 = 1000;

inline constexpr bool g2ImuKeepaliveEnabled = true;
inline constexpr std::int32_t g2ImuKeepaliveReportPace = 1000;
inline constexpr std::chrono::seconds g2ImuConfirmationDelay{2};
inline constexpr int g2ImuMaxControlAttempts = 3;

// The defaults give magic value 0 and no app id field; an app id of 0 that is passed explicitly is
// still written.
Bytes ridaRazMessage(RidaRazCmd cmd, int subFieldNumber, std::span<const std::uint8_t> subMessage,
                     std::int32_t magicRandom = 0, std::optional<std::int32_t> appId = std::nullopt);

// Returns an encoded container for the textContainers list, not a message that can be sent by
// itself.
Bytes textContainerProperty(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::int32_t borderWidth, std::int32_t borderColor, std::int32_t borderRadius,
                            std::int32_t paddingLength, std::int32_t containerID,
                            const std::optional<std::string>& containerName, bool isEventCapture,
                            const std::optional<std::string>& content);
// The result belongs in the imageContainers list; in the other list it would be tagged as a text
// container.
Bytes imageContainerProperty(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                             std::int32_t containerID, const std::optional<std::string>& containerName);
Bytes createStartupPageContainer(std::int32_t containerTotalNum, const std::vector<Bytes>& textContainers,
                                 const std::vector<Bytes>& imageContainers);
// The page's app id is not part of the create message; only a rebuild carries it.
Bytes createPageMessage(const std::vector<Bytes>& textContainers, const std::vector<Bytes>& imageContainers,
                        std::int32_t magicRandom, std::optional<std::int32_t> appId = std::nullopt);
// Without an app id the field is left out altogether.
Bytes rebuildPageMessage(const std::vector<Bytes>& textContainers, const std::vector<Bytes>& imageContainers,
                         std::int32_t magicRandom, std::optional<std::int32_t> appId = std::nullopt);

Bytes imageRawDataUpdate(std::int32_t containerID, const std::optional<std::string>& containerName,
                         std::int32_t mapSessionId, std::int32_t mapTotalSize, std::int32_t compressMode,
                         std::int32_t mapFragmentIndex, std::int32_t mapFragmentPacketSize,
                         std::span<const std::uint8_t> mapRawData);
// One call makes one message for one fragment, so a larger image takes several calls with the
// caller advancing mapFragmentIndex.
Bytes updateImageRawDataMessage(std::int32_t containerID, const std::optional<std::string>& containerName,
                                std::int32_t mapSessionId, std::int32_t mapTotalSize, std::int32_t compressMode,
                                std::int32_t mapFragmentIndex, std::int32_t mapFragmentPacketSize,
                                std::span<const std::uint8_t> mapRawData);
Bytes textContainerUpgrade(std::int32_t containerID, std::int32_t contentOffset, std::int32_t contentLength,
                           const std::string& content);
// Takes no magic value, so two calls with equal arguments give identical bytes.
Bytes updateTextMessage(std::int32_t containerID, std::int32_t contentOffset, std::int32_t contentLength,
                        const std::string& content);
Bytes shutdownContainer(std::int32_t exitMode);
// The exit mode is written even when it is 0.
Bytes shutdownMessage(std::int32_t exitMode = 0);

// A count of 0 gives an empty vector, which is a valid empty message.
Bytes heartbeatPacket(std::int32_t cnt = 0);
Bytes heartbeatMessage(std::int32_t magicRandom = 0);
Bytes audioCtrCmd(bool enable);
Bytes audioControlMessage(bool enable, std::int32_t magicRandom = 0);
// reportFrq matters only when enable is true.
Bytes imuCtrlCmd(bool enable, std::int32_t reportFrq);
Bytes imuControlMessage(bool enable, std::int32_t reportFrq, std::int32_t magicRandom);

} // namespace RidaRazProto
} // namespace vorlen::g2
