#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/PendingResponse.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace vorlen::g2 {

inline constexpr std::chrono::nanoseconds IMG_ACK_TIMEOUT_NS{2'000'000'000};
inline constexpr std::int32_t IMG_ACK_SUCCESS = 4;

// The glasses' answer to one image fragment.
struct ImageAck {
    std::int64_t session = 0;
    std::int32_t fragment = 0;
    std::int32_t errorCode = 0;
    bool success() const { return errorCode == IMG_ACK_SUCCESS; }
    bool operator==(const ImageAck&) const = default;
};

// The acknowledgement one raw notification packet carries: a single-packet RidaRaz message whose CRC matches,
// with field 6 holding {3: session, 6: fragment (0 when absent), 8: errorCode}. Anything else gives nothing, so a
// damaged packet never completes a wait.
std::optional<ImageAck> parseImageAck(std::span<const std::uint8_t> packet);

// The one pending wait for a fragment acknowledgement. Acknowledgements are matched on the main loop before the
// value is dispatched, so the slot needs no lock.
class ImgAckBox {
public:
    using Response = PendingResponse<bool>;

    ImgAckBox() = default;
    ImgAckBox(const ImgAckBox&) = delete;
    ImgAckBox& operator=(const ImgAckBox&) = delete;
    // A waiter still armed when the driver goes away is told false rather than left suspended.
    ~ImgAckBox();

    // Replaces any pending wait, which is completed with false, and gives the new one.
    std::shared_ptr<Response> arm(std::int64_t session, std::int32_t fragment);
    // Completes the pending wait when it is for this session and fragment; true when one was completed.
    bool resolve(std::int64_t session, std::int32_t fragment, bool success);
    void timeout(std::int64_t session, std::int32_t fragment) { resolve(session, fragment, false); }
    // Empties the slot while it still holds `response`, the wait of a waiter that is done.
    void release(const std::shared_ptr<Response>& response);
    bool pending() const { return static_cast<bool>(response_); }

private:
    std::int64_t session_ = 0;
    std::int32_t fragment_ = 0;
    std::shared_ptr<Response> response_;
};

// Waits for the acknowledgement of one fragment: its success, or false after `timeout`. The completion is
// posted to the main loop, never run inside the call that resolved it.
awaitable<bool> awaitImageAck(std::shared_ptr<ImgAckBox> box, std::int64_t sessionId, std::int32_t fragmentIndex,
                              Clock::duration timeout = IMG_ACK_TIMEOUT_NS);

// Recognises an acknowledgement in a raw notification, logs it and completes the matching wait. True when the
// packet was an acknowledgement (matched or not).
bool correlateImageAck(ImgAckBox& box, std::span<const std::uint8_t> packet);

} // namespace vorlen::g2
