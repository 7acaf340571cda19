/*
 * Matches the glasses' image fragment acknowledgements with the coroutine waiting for them.
 * awaitImageAck arms the box with a session and fragment and suspends; correlateImageAck passes a
 * raw notification through parseImageAck and completes the wait if both numbers match. The box
 * holds one wait at a time, so arming again ends the one before. It has to be armed before the
 * acknowledgement arrives, since an unmatched one is only logged.
 */
#include "vorlen/g2/channel/G2ImageAck.hpp"

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace vorlen::g2 {

namespace {

constexpr std::size_t ACK_HEADER_LENGTH = 8;
constexpr std::uint8_t ACK_CHECKED_FLAG_BITS = 0x1E;
constexpr std::uint8_t RIDA_RAZ = static_cast<std::uint8_t>(ServiceID::ridaRaz);

} // namespace

std::optional<ImageAck> parseImageAck(std::span<const std::uint8_t> packet)
{
    if (packet.size() < ACK_HEADER_LENGTH || packet[0] != G2BLE::HEADER_BYTE)
        return std::nullopt;
    // The length byte counts the payload and the two CRC bytes after it: for a 10-byte payload it
    // is 12, the packet needs at least 20 bytes and the CRC sits at 18 and 19, low byte first.
    const std::size_t length = packet[3];
    if (packet.size() < length + ACK_HEADER_LENGTH || (packet[7] & ACK_CHECKED_FLAG_BITS) || packet[6] != RIDA_RAZ ||
        packet[4] != 1 || packet[5] != 1 || length < 2)
        return std::nullopt;
    const auto payload = packet.subspan(ACK_HEADER_LENGTH, length - 2);
    const auto crc = static_cast<std::uint16_t>(packet[ACK_HEADER_LENGTH + length - 2] |
                                                (packet[ACK_HEADER_LENGTH + length - 1] << 8));
    if (calcCRC16(payload) != crc)
        return std::nullopt;

    const auto outer = ProtobufReader(payload).parseFields();
    const auto* result = bytesField(outer, 6);
    if (!result)
        return std::nullopt;
    const auto inner = ProtobufReader(*result).parseFields();
    const auto errorCode = varintField(inner, 8);
    const auto session = varintField(inner, 3);
    if (!errorCode || !session)
        return std::nullopt;
    return ImageAck{*session, varintField(inner, 6).value_or(0), *errorCode};
}

ImgAckBox::~ImgAckBox()
{
    if (auto response = std::move(response_))
        response->resolve(false);
}

std::shared_ptr<ImgAckBox::Response> ImgAckBox::arm(std::int64_t session, std::int32_t fragment)
{
    // The new wait is in the slot before the old one is completed, so the old waiter's release
    // finds a different response and leaves this one alone.
    auto replaced = std::exchange(response_, Response::make("image fragment acknowledgement"));
    session_ = session;
    fragment_ = fragment;
    if (replaced)
        replaced->resolve(false);
    return response_;
}

bool ImgAckBox::resolve(std::int64_t session, std::int32_t fragment, bool success)
{
    if (!response_ || session_ != session || fragment_ != fragment)
        return false;
    // The slot is emptied first, so a repeated acknowledgement finds no wait and gives false.
    std::exchange(response_, nullptr)->resolve(success);
    return true;
}

void ImgAckBox::release(const std::shared_ptr<Response>& response)
{
    if (response_ == response)
        response_.reset();
}

awaitable<bool> awaitImageAck(std::shared_ptr<ImgAckBox> box, std::int64_t sessionId, std::int32_t fragmentIndex,
                              Clock::duration timeout)
{
    // Held weakly while waiting: a driver going away ends the wait through the box's destructor.
    if (!box)
        co_return false;
    std::weak_ptr<ImgAckBox> weak = box;
    auto response = box->arm(sessionId, fragmentIndex);
    // The parameter lives in the coroutine frame, so without this reset the wait itself would keep
    // the box alive and its destructor could not end it.
    box.reset();
    bool acknowledged = false;
    try {
        // Rounded up to whole milliseconds, so 1.5 ms waits 2 ms and not 1.
        acknowledged = co_await response->wait(std::chrono::ceil<std::chrono::milliseconds>(timeout));
    } catch (const BluetoothSdkError&) {
        // No acknowledgement in time, or the waiter was cancelled.
    }
    // After a timeout the response is still in the slot; releasing it leaves a late
    // acknowledgement unmatched.
    if (const auto alive = weak.lock())
        alive->release(response);
    co_return acknowledged;
}

bool correlateImageAck(ImgAckBox& box, std::span<const std::uint8_t> packet)
{
    const auto ack = parseImageAck(packet);
    if (!ack)
        return false;
    Bridge::log("G2: img_res: session=" + std::to_string(ack->session) + " fragment=" + std::to_string(ack->fragment) +
                " errorCode=" + std::to_string(ack->errorCode) + " success=" + (ack->success() ? "true" : "false"));
    box.resolve(ack->session, ack->fragment, ack->success());
    return true;
}

} // namespace vorlen::g2
