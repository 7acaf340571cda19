#include "vorlen/nimo/NimoFrameCodec.hpp"

#include "vorlen/platform/Clock.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace vorlen::nimo {

namespace {

void putLe16(std::uint8_t* at, unsigned value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

unsigned readLe16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<unsigned>(bytes[at]) | (static_cast<unsigned>(bytes[at + 1]) << 8);
}

Bytes frameOf(std::span<const std::uint8_t> body, int index, bool needsAck)
{
    const auto header = NimoFrameCodec::transportHeader(body, index, needsAck);
    Bytes frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace

std::uint16_t nimoCrc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

namespace NimoFrameCodec {

std::array<std::uint8_t, 8> transportHeader(std::span<const std::uint8_t> body, int index, bool needsAck)
{
    std::array<std::uint8_t, 8> header{};
    header[0] = NimoProtocol::FRAME_MAGIC;
    header[1] = needsAck ? NimoProtocol::STATUS_ACK : 0x00;
    putLe16(&header[2], static_cast<unsigned>(body.size()));
    putLe16(&header[4], nimoCrc16(body));
    putLe16(&header[6], static_cast<unsigned>(index));
    return header;
}

std::array<std::uint8_t, 4> applicationHeader(int cmd, int key, int payloadSize)
{
    std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(cmd), static_cast<std::uint8_t>(key), 0, 0};
    putLe16(&header[2], static_cast<unsigned>(payloadSize));
    return header;
}

Bytes encodeFrame(int cmd, int key, std::span<const std::uint8_t> payload, int index, bool needsAck)
{
    const auto app = applicationHeader(cmd, key, static_cast<int>(payload.size()));
    Bytes body(app.begin(), app.end());
    body.insert(body.end(), payload.begin(), payload.end());
    return frameOf(body, index, needsAck);
}

std::vector<Bytes> updateContentFrames(int appId, int layoutId, int resId, int resType,
                                       std::span<const std::uint8_t> content, int chunkSize)
{
    const auto app = applicationHeader(NimoProtocol::CMD_CONTROL_INSTRUCTION, NimoProtocol::CTRL_UPDATE_CONTENT,
                                       static_cast<int>(content.size()) + 4);
    Bytes message(app.begin(), app.end());
    for (const int value : {appId, layoutId, resId, resType})
        message.push_back(static_cast<std::uint8_t>(value));
    message.insert(message.end(), content.begin(), content.end());

    const std::size_t chunk = static_cast<std::size_t>(std::max(chunkSize, 1));
    const std::size_t count = (message.size() + chunk - 1) / chunk;
    std::vector<Bytes> frames;
    frames.reserve(count);
    const std::span<const std::uint8_t> all(message);
    for (std::size_t i = 0; i < count; ++i) {
        const auto slice = all.subspan(i * chunk, std::min(chunk, message.size() - i * chunk));
        frames.push_back(frameOf(slice, i + 1 == count ? 0 : static_cast<int>(i + 1), true));
    }
    return frames;
}

std::array<std::uint8_t, DEVICE_TIME_SIZE> encodeDeviceTime(std::int64_t wallMillis, const std::string& zoneId)
{
    std::unique_ptr<icu::TimeZone> zone(zoneId.empty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone, status);
    if (U_SUCCESS(status))
        calendar.setTime(static_cast<UDate>(wallMillis), status);
    // A calendar that cannot be made gives the fallback of each field.
    const auto field = [&](UCalendarDateFields which, std::int32_t fallback) {
        if (U_FAILURE(status))
            return fallback;
        UErrorCode fieldStatus = U_ZERO_ERROR;
        const std::int32_t value = calendar.get(which, fieldStatus);
        return U_SUCCESS(fieldStatus) ? value : fallback;
    };

    std::array<std::uint8_t, DEVICE_TIME_SIZE> out{};
    putLe16(&out[0], static_cast<unsigned>(field(UCAL_YEAR, 2000)));
    out[2] = static_cast<std::uint8_t>(field(UCAL_MONTH, 0) + 1);
    out[3] = static_cast<std::uint8_t>(field(UCAL_DATE, 1));
    out[4] = static_cast<std::uint8_t>(field(UCAL_HOUR_OF_DAY, 0));
    out[5] = static_cast<std::uint8_t>(field(UCAL_MINUTE, 0));
    out[6] = static_cast<std::uint8_t>(field(UCAL_SECOND, 0));
    out[7] = static_cast<std::uint8_t>(field(UCAL_DAY_OF_WEEK, 1) - 1);

    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode offsetStatus = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(wallMillis), false, rawOffset, dstOffset, offsetStatus);
    const std::int64_t offsetSeconds = U_SUCCESS(offsetStatus) ? (rawOffset + dstOffset) / 1000 : 0;
    const std::int64_t quarters = std::clamp<std::int64_t>(offsetSeconds / 60 / 15, -48, 48);
    out[8] = static_cast<std::uint8_t>(static_cast<std::int8_t>(quarters));
    return out;
}

std::array<std::uint8_t, DEVICE_TIME_SIZE> encodeDeviceTime(const std::string& zoneId)
{
    return encodeDeviceTime(Clock::wallMillis(), zoneId);
}

std::optional<DecodedFrame> decode(std::span<const std::uint8_t> frame)
{
    if (frame.size() < TRANSPORT_HEADER_SIZE || frame[0] != NimoProtocol::FRAME_MAGIC)
        return std::nullopt;
    const std::size_t length = readLe16(frame, 2);
    if (frame.size() < TRANSPORT_HEADER_SIZE + length || (frame[1] & NimoProtocol::STATUS_ERR) != 0)
        return std::nullopt;
    const auto body = frame.subspan(TRANSPORT_HEADER_SIZE, length);
    if (nimoCrc16(body) != readLe16(frame, 4))
        return std::nullopt;

    DecodedFrame decoded;
    decoded.transportStatus = frame[1];
    decoded.index = static_cast<int>(readLe16(frame, 6));
    if (body.size() >= 5) {
        decoded.cmd = body[0];
        decoded.key = body[1];
        decoded.statusCode = body[4];
        decoded.data = Bytes(body.begin() + 5, body.end());
    }
    return decoded;
}

} // namespace NimoFrameCodec

} // namespace vorlen::nimo
