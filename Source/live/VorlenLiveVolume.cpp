// The glasses' media volume, read and changed through the BES chip with one request pending at a time.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/platform/BluetoothSdkError.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <utility>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

// Sends volume reads and changes to the chip and settles each one when its answer, an error or a
// timeout arrives. Both requests put a VolumeReply into their slot through awaitGlassesMediaVolume
// before sending, and a coroutine waiting on that reply calls the completion. The sr_getvol and
// sr_vol handlers settle the reply in the slot, and the send paths reject it when the link is not
// ready or a command cannot be sent. The two slots share one wait task, so a request made while
// either is filled is refused as busy.
constexpr std::int64_t minVolume = 0;
constexpr std::int64_t maxVolume = 15;

std::exception_ptr volumeError(std::int64_t code, const char* text)
{
    // Builds the error without a throw, so it can be passed to reject or to a completion as a
    // plain value. Callers tell the causes apart by code, for instance a timeout (-1001) from a
    // busy refusal (-1003).
    return std::make_exception_ptr(DomainError("VorlenLive", code, text));
}

std::exception_ptr timeoutError()
{
    return volumeError(-1001, "glasses_volume_timeout");
}
std::exception_ptr invalidResponseError()
{
    return volumeError(-1002, "glasses_volume_invalid_response");
}
std::exception_ptr busyError()
{
    return volumeError(-1003, "glasses_volume_busy");
}
std::exception_ptr notReadyError()
{
    return volumeError(-1004, "glasses_not_ready");
}
std::exception_ptr sendFailedError()
{
    return volumeError(-1005, "glasses_volume_send_failed");
}

// A number taken as its integer value (fraction dropped, clamped to 64 bits); text, Booleans and the rest are absent.
std::optional<std::int64_t> chipInt(const json& object, std::string_view key)
{
    const auto* v = F::find(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    if (const auto n = F::asInt64(v))
        return n;
    // Reached when asInt64 gives no value for the number. The result is itself optional, and an
    // empty one counts as absent like a missing key.
    return F::saturatingTruncate(*F::asDouble(v));
}

// "B" as an object, or as JSON text that holds one.
std::optional<json> chipBody(const json& message)
{
    const auto* b = F::find(message, "B");
    if (!b)
        return std::nullopt;
    if (b->is_object())
        return *b;
    if (b->is_string()) {
        auto read = readJson(b->get_ref<const std::string&>());
        // Text that parses to an array, a number or anything else but an object counts as no body.
        if (read.ok() && read.value.is_object())
            return std::move(read.value);
    }
    return std::nullopt;
}

// Completions never run inside the caller's or the handler's own call.
void completeLater(Runtime& runtime, VorlenLive::VolumeCompletion completion, json result, std::exception_ptr error)
{
    runtime.post([completion = std::move(completion), result = std::move(result), error]() mutable {
        completion(std::move(result), error);
    });
}

} // namespace

void VorlenLive::getGlassesMediaVolume(VolumeCompletion completion)
{
    if (glassesMediaVolumeGet_ || glassesMediaVolumeSet_) {
        completeLater(host_->runtime(), std::move(completion), json(), busyError());
        return;
    }
    // The slot is filled before the command goes out, so an answer finds its request. A link that
    // is not ready is also reported through this reply, which gives every outcome after the busy
    // check the same path to the completion.
    const auto reply = awaitGlassesMediaVolume(glassesMediaVolumeGet_, std::move(completion));
    if (link_.connectionState() == "CONNECTED" && storeFlag("fullyBooted")) {
        if (!sendRawQ417Command({{"C", "cs_getvol"}, {"V", 1}, {"B", ""}}, true))
            reply->reject(sendFailedError());
        return;
    }
    reply->reject(notReadyError());
}

void VorlenLive::setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion)
{
    if (glassesMediaVolumeGet_ || glassesMediaVolumeSet_) {
        completeLater(host_->runtime(), std::move(completion), json(), busyError());
        return;
    }
    const auto reply = awaitGlassesMediaVolume(glassesMediaVolumeSet_, std::move(completion));
    if (link_.connectionState() == "CONNECTED" && storeFlag("fullyBooted")) {
        if (!sendGlassesMediaVolumeSetCommand(level))
            reply->reject(sendFailedError());
        return;
    }
    reply->reject(notReadyError());
}

std::shared_ptr<VorlenLive::VolumeReply> VorlenLive::awaitGlassesMediaVolume(std::shared_ptr<VolumeReply>& slot,
                                                                             VolumeCompletion completion)
{
    auto reply = VolumeReply::make("glasses media volume");
    slot = reply;
    // The lambda captures nothing and takes its state as parameters, because a coroutine copies
    // parameters into its frame while captures would die with the closure. The weak pointer keeps
    // a waiting request from holding the driver alive.
    glassesMediaVolumeWait_ = ScopedTask::spawn(
        host_->runtime(),
        [](std::weak_ptr<VorlenLive> weak, std::shared_ptr<VolumeReply> reply,
           VolumeCompletion completion) -> awaitable<void> {
            json result;
            std::exception_ptr error;
            try {
                result = co_await reply->wait(glassesMediaVolumeTimeout);
            } catch (const BluetoothSdkError& e) {
                // A driver let go takes its waiting request with it, as its timer did.
                if (e.code() == "request_cancelled")
                    co_return;
                // Only a timeout is translated into this part's own error; others, including those
                // the handlers and send paths reject with, reach the completion unchanged.
                error = e.code() == "request_timeout" ? timeoutError() : std::current_exception();
            } catch (...) {
                error = std::current_exception();
            }
            if (const auto self = weak.lock()) {
                // The reply is compared before the reset, so a slot that holds another request's
                // reply is left alone.
                for (auto* pending : {&self->glassesMediaVolumeGet_, &self->glassesMediaVolumeSet_})
                    if (*pending == reply)
                        pending->reset();
            }
            // Resumed through the loop: never inside the caller's or the reply handler's own call.
            completion(std::move(result), error);
        }(weak_from_this(), reply, std::move(completion)),
        "glasses media volume");
    return reply;
}

bool VorlenLive::sendGlassesMediaVolumeSetCommand(std::int64_t level)
{
    // A level outside the range is moved to the nearest end and not refused: 20 is sent as 15 and
    // -3 as 0. The body then travels as JSON text inside "B", such as {"vol":15}.
    const auto n = std::clamp(level, minVolume, maxVolume);
    const auto body = MessageText::dump(json{{"vol", n}});
    if (!body) {
        Bridge::log("LIVE: Error encoding cs_vol body: the body is not UTF-8 text");
        return false;
    }
    return sendRawQ417Command({{"C", "cs_vol"}, {"V", 1}, {"B", *body}}, true);
}

void VorlenLive::handleSrGetvol(const json& message)
{
    const auto body = chipBody(message);
    // The outer status wins unless it is absent or negative; then an "S" inside the body replaces
    // it. With no outer "S" and a body of {"S":0,"vol":7}, the status goes from -1 to 0 and the
    // request resolves with level 7 and statusCode 0.
    auto status = chipInt(message, "S").value_or(-1);
    if (status < 0 && body)
        if (const auto inner = chipInt(*body, "S"))
            status = *inner;
    // A missing body, a missing "vol" and a "vol" that is not a number all become -1, which the
    // range check below rejects.
    const auto volume = body ? chipInt(*body, "vol").value_or(-1) : -1;
    if (!glassesMediaVolumeGet_) {
        Bridge::log("LIVE: sr_getvol received with no pending request (status=" + std::to_string(status) +
                    ", vol=" + std::to_string(volume) + ")");
        return;
    }
    if (volume < minVolume || volume > maxVolume) {
        Bridge::log("LIVE: sr_getvol invalid vol=" + std::to_string(volume));
        glassesMediaVolumeGet_->reject(invalidResponseError());
        return;
    }
    Bridge::log("LIVE: sr_getvol received vol=" + std::to_string(volume) +
                " (0-15), statusCode=" + std::to_string(status));
    glassesMediaVolumeGet_->resolve({{"level", volume}, {"statusCode", status}});
}

void VorlenLive::handleSrVol(const json& message)
{
    const auto status = chipInt(message, "S").value_or(-1);
    if (!glassesMediaVolumeSet_) {
        Bridge::log("LIVE: sr_vol received with no pending request (status=" + std::to_string(status) + ")");
        return;
    }
    // Resolves whatever the status is, -1 for a missing one included, so the caller has to read
    // statusCode to learn how the change went.
    glassesMediaVolumeSet_->resolve({{"statusCode", status}});
}

} // namespace vorlen::live
