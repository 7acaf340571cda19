/*
 * Turns typed arguments into RidaRaz payload bytes and checks raw numbers coming back. Building
 * goes in layers: a container or control body is encoded first, then wrapped with its command
 * number under the field number that belongs to that command. Page messages add one more layer,
 * since their containers are encoded by the caller and gathered into a page body. Nothing is kept
 * between calls, so magic values, session ids and fragment indexes are the caller's to manage.
 */
#include "vorlen/g2/proto/RidaRazProto.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

namespace vorlen::g2 {

std::optional<RidaRazResponseCmd> ridaRazResponseCmdFromRaw(std::int32_t raw)
{
    if (raw == static_cast<std::int32_t>(RidaRazResponseCmd::osNotifyEventToApp))
        return RidaRazResponseCmd::osNotifyEventToApp;
    return std::nullopt;
}

std::optional<OsEventType> osEventTypeFromRaw(std::int32_t raw)
{
    // The range test works because the event values run from 0 to 8 without gaps. An event added
    // after imuDataReport needs this upper bound moved, or it is refused.
    if (raw < 0 || raw > static_cast<std::int32_t>(OsEventType::imuDataReport))
        return std::nullopt;
    return static_cast<OsEventType>(raw);
}

namespace RidaRazProto {

namespace {
Bytes pageContainer(const std::vector<Bytes>& textContainers, const std::vector<Bytes>& imageContainers)
{
    // The total is derived from both lists, so it agrees with the containers written: two texts
    // and one image give 3.
    const auto total = static_cast<std::int32_t>(textContainers.size() + imageContainers.size());
    return createStartupPageContainer(total, textContainers, imageContainers);
}
} // namespace

// Command number and field number are independent arguments and must be paired correctly by the
// caller; nothing here checks them against each other.
Bytes ridaRazMessage(RidaRazCmd cmd, int subFieldNumber, std::span<const std::uint8_t> subMessage,
                     std::int32_t magicRandom, std::optional<std::int32_t> appId)
{
    ProtobufWriter w;
    w.data = commandMessage(static_cast<std::int32_t>(cmd), magicRandom, subFieldNumber, subMessage);
    // The app id follows the nested message as top-level field 5. A command whose nested message
    // already uses field 5, as the image update does, must therefore pass no app id.
    if (appId)
        w.writeInt32Field(5, *appId);
    return std::move(w.data);
}

// An absent name or content leaves its field out, while a present but empty text is written with
// length zero. Zero numbers and a false capture flag are written too.
Bytes textContainerProperty(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::int32_t borderWidth, std::int32_t borderColor, std::int32_t borderRadius,
                            std::int32_t paddingLength, std::int32_t containerID,
                            const std::optional<std::string>& containerName, bool isEventCapture,
                            const std::optional<std::string>& content)
{
    ProtobufWriter w;
    w.writeInt32Field(1, x);
    w.writeInt32Field(2, y);
    w.writeInt32Field(3, width);
    w.writeInt32Field(4, height);
    w.writeInt32Field(5, borderWidth);
    w.writeInt32Field(6, borderColor);
    w.writeInt32Field(7, borderRadius);
    w.writeInt32Field(8, paddingLength);
    w.writeInt32Field(9, containerID);
    writeStringFieldIfPresent(w, 10, containerName);
    w.writeBoolField(11, isEventCapture);
    writeStringFieldIfPresent(w, 12, content);
    return std::move(w.data);
}

// The first four fields match those of a text container, but the id is field 5 here and field 9
// there, so the two encodings cannot be swapped.
Bytes imageContainerProperty(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                             std::int32_t containerID, const std::optional<std::string>& containerName)
{
    ProtobufWriter w;
    w.writeInt32Field(1, x);
    w.writeInt32Field(2, y);
    w.writeInt32Field(3, width);
    w.writeInt32Field(4, height);
    w.writeInt32Field(5, containerID);
    writeStringFieldIfPresent(w, 6, containerName);
    return std::move(w.data);
}

// Each container gets its own tag, which is how protobuf repeats a field, and the list order is
// kept. The total is written as given, so a direct caller must make it match the lists.
Bytes createStartupPageContainer(std::int32_t containerTotalNum, const std::vector<Bytes>& textContainers,
                                 const std::vector<Bytes>& imageContainers)
{
    ProtobufWriter w;
    w.writeInt32Field(1, containerTotalNum);
    for (const auto& container : textContainers)
        w.writeMessageField(3, container);
    for (const auto& container : imageContainers)
        w.writeMessageField(4, container);
    return std::move(w.data);
}

Bytes createPageMessage(const std::vector<Bytes>& textContainers, const std::vector<Bytes>& imageContainers,
                        std::int32_t magicRandom, std::optional<std::int32_t>)
{
    // The page body is the same one a rebuild sends; only the command and the field number, 3 here
    // and 7 there, tell them apart.
    return ridaRazMessage(RidaRazCmd::createStartupPage, 3, pageContainer(textContainers, imageContainers),
                          magicRandom);
}

Bytes rebuildPageMessage(const std::vector<Bytes>& textContainers, const std::vector<Bytes>& imageContainers,
                         std::int32_t magicRandom, std::optional<std::int32_t> appId)
{
    return ridaRazMessage(RidaRazCmd::rebuildPage, 7, pageContainer(textContainers, imageContainers), magicRandom,
                          appId);
}

// Describes one fragment of an image. The packet size is written as passed and not taken from
// mapRawData, so the caller has to keep the two in agreement.
Bytes imageRawDataUpdate(std::int32_t containerID, const std::optional<std::string>& containerName,
                         std::int32_t mapSessionId, std::int32_t mapTotalSize, std::int32_t compressMode,
                         std::int32_t mapFragmentIndex, std::int32_t mapFragmentPacketSize,
                         std::span<const std::uint8_t> mapRawData)
{
    ProtobufWriter w;
    w.writeInt32Field(1, containerID);
    writeStringFieldIfPresent(w, 2, containerName);
    w.writeInt32Field(3, mapSessionId);
    w.writeInt32Field(4, mapTotalSize);
    w.writeInt32Field(5, compressMode);
    w.writeInt32Field(6, mapFragmentIndex);
    w.writeInt32Field(7, mapFragmentPacketSize);
    w.writeBytesField(8, mapRawData);
    return std::move(w.data);
}

Bytes updateImageRawDataMessage(std::int32_t containerID, const std::optional<std::string>& containerName,
                                std::int32_t mapSessionId, std::int32_t mapTotalSize, std::int32_t compressMode,
                                std::int32_t mapFragmentIndex, std::int32_t mapFragmentPacketSize,
                                std::span<const std::uint8_t> mapRawData)
{
    // No magic value is passed, so the envelope carries the default 0.
    return ridaRazMessage(RidaRazCmd::updateImageRawData, 5,
                          imageRawDataUpdate(containerID, containerName, mapSessionId, mapTotalSize, compressMode,
                                             mapFragmentIndex, mapFragmentPacketSize, mapRawData));
}

// Field 2 is not written. Offset and length are sent as given and are not compared with the
// content, whose size in bytes differs from its count of characters for non-ASCII text.
Bytes textContainerUpgrade(std::int32_t containerID, std::int32_t contentOffset, std::int32_t contentLength,
                           const std::string& content)
{
    ProtobufWriter w;
    w.writeInt32Field(1, containerID);
    w.writeInt32Field(3, contentOffset);
    w.writeInt32Field(4, contentLength);
    w.writeStringField(5, content);
    return std::move(w.data);
}

Bytes updateTextMessage(std::int32_t containerID, std::int32_t contentOffset, std::int32_t contentLength,
                        const std::string& content)
{
    // Like the image update, this goes out with magic value 0 and no app id.
    return ridaRazMessage(RidaRazCmd::updateTextData, 9,
                          textContainerUpgrade(containerID, contentOffset, contentLength, content));
}

Bytes shutdownContainer(std::int32_t exitMode)
{
    ProtobufWriter w;
    w.writeInt32Field(1, exitMode);
    return std::move(w.data);
}

Bytes shutdownMessage(std::int32_t exitMode)
{
    return ridaRazMessage(RidaRazCmd::shutdownPage, 11, shutdownContainer(exitMode));
}

Bytes heartbeatPacket(std::int32_t cnt)
{
    ProtobufWriter w;
    // Unlike the other builders, a zero count is left out, which makes the default packet an empty
    // message.
    if (cnt != 0)
        w.writeInt32Field(1, cnt);
    return std::move(w.data);
}

Bytes heartbeatMessage(std::int32_t magicRandom)
{
    // The empty packet still gets its tag and a zero length: magic value 0 gives 08 0C 10 00 72
    // 00.
    return ridaRazMessage(RidaRazCmd::heartbeat, 14, heartbeatPacket(), magicRandom);
}

Bytes audioCtrCmd(bool enable)
{
    ProtobufWriter w;
    w.writeBoolField(1, enable);
    return std::move(w.data);
}

Bytes audioControlMessage(bool enable, std::int32_t magicRandom)
{
    // Field numbers from 16 up need a two-byte tag. Enabling with magic value 0 gives 08 0F 10 00
    // 92 01 02 08 01.
    return ridaRazMessage(RidaRazCmd::audioControl, 18, audioCtrCmd(enable), magicRandom);
}

Bytes imuCtrlCmd(bool enable, std::int32_t reportFrq)
{
    ProtobufWriter w;
    w.writeBoolField(1, enable);
    // The report rate is sent only when enabling; on disable the reportFrq argument has no effect.
    if (enable)
        w.writeInt32Field(2, reportFrq);
    return std::move(w.data);
}

Bytes imuControlMessage(bool enable, std::int32_t reportFrq, std::int32_t magicRandom)
{
    // Calls the envelope builder directly, so this message has no way to carry an app id.
    return commandMessage(static_cast<std::int32_t>(RidaRazCmd::imuControl), magicRandom, imuCtrlSubField,
                          imuCtrlCmd(enable, reportFrq));
}

} // namespace RidaRazProto
} // namespace vorlen::g2
