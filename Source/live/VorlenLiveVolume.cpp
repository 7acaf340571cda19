// The glasses' media volume, read and changed through the BES chip with one request pending at a time.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/live/VorlenLiveMessageFields.hpp"
#include "vorlen/live/VorlenLiveMessageText.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <utility>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

constexpr std::int64_t minVolume = 0;
constexpr std::int64_t maxVolume = 15;

std::exception_ptr volumeError(std::int64_t code, const char* text)
{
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
        if (read.ok() && read.value.is_object())
            return std::move(read.value);
    }
    return std::nullopt;
}

// Completions never run inside the caller's or the handler's own call.
void completeLater(VorlenLive::VolumeCompletion completion, json result, std::exception_ptr error)
{
    Runtime::shared().post([completion = std::move(completion), result = std::move(result), error]() mutable {
        completion(std::move(result), error);
    });
}

} // namespace

void VorlenLive::getGlassesMediaVolume(VolumeCompletion completion)
{
    if (glassesMediaVolumeGetCompletion_ || glassesMediaVolumeSetCompletion_) {
        completion(json(), busyError());
        return;
    }
    glassesMediaVolumeGetCompletion_ = std::move(completion);
    if (connectionState_ == "CONNECTED" && storeFlag("fullyBooted")) {
        scheduleGlassesMediaVolumeTimeout();
        if (sendGlassesMediaVolumeGetCommand())
            return;
        failPendingGlassesVolumeGet(sendFailedError());
        return;
    }
    failPendingGlassesVolumeGet(notReadyError());
}

void VorlenLive::setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion)
{
    if (glassesMediaVolumeGetCompletion_ || glassesMediaVolumeSetCompletion_) {
        completion(json(), busyError());
        return;
    }
    glassesMediaVolumeSetCompletion_ = std::move(completion);
    if (connectionState_ == "CONNECTED" && storeFlag("fullyBooted")) {
        scheduleGlassesMediaVolumeTimeout();
        if (sendGlassesMediaVolumeSetCommand(level))
            return;
        failPendingGlassesVolumeSet(sendFailedError());
        return;
    }
    failPendingGlassesVolumeSet(notReadyError());
}

bool VorlenLive::sendGlassesMediaVolumeGetCommand()
{
    return sendRawQ417Command({{"C", "cs_getvol"}, {"V", 1}, {"B", ""}}, true);
}

bool VorlenLive::sendGlassesMediaVolumeSetCommand(std::int64_t level)
{
    const auto n = std::clamp(level, minVolume, maxVolume);
    const auto body = MessageText::dump(json{{"vol", n}});
    if (!body) {
        Bridge::log("LIVE: Error encoding cs_vol body: the body is not UTF-8 text");
        return false;
    }
    return sendRawQ417Command({{"C", "cs_vol"}, {"V", 1}, {"B", *body}}, true);
}

void VorlenLive::scheduleGlassesMediaVolumeTimeout()
{
    cancelGlassesMediaVolumeTimeout();
    std::weak_ptr<VorlenLive> weak = weak_from_this();
    glassesMediaVolumeTimeoutWork_ = DelayedWork::after(glassesMediaVolumeTimeout, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto get = std::exchange(self->glassesMediaVolumeGetCompletion_, nullptr);
        auto set = std::exchange(self->glassesMediaVolumeSetCompletion_, nullptr);
        if (get)
            completeLater(std::move(get), json(), timeoutError());
        if (set)
            completeLater(std::move(set), json(), timeoutError());
    });
}

void VorlenLive::cancelGlassesMediaVolumeTimeout()
{
    glassesMediaVolumeTimeoutWork_.cancel();
}

void VorlenLive::failPendingGlassesVolumeGet(std::exception_ptr error)
{
    cancelGlassesMediaVolumeTimeout();
    if (auto completion = std::exchange(glassesMediaVolumeGetCompletion_, nullptr))
        completeLater(std::move(completion), json(), error);
}

void VorlenLive::failPendingGlassesVolumeSet(std::exception_ptr error)
{
    cancelGlassesMediaVolumeTimeout();
    if (auto completion = std::exchange(glassesMediaVolumeSetCompletion_, nullptr))
        completeLater(std::move(completion), json(), error);
}

void VorlenLive::handleSrGetvol(const json& message)
{
    const auto body = chipBody(message);
    auto status = chipInt(message, "S").value_or(-1);
    if (status < 0 && body)
        if (const auto inner = chipInt(*body, "S"))
            status = *inner;
    const auto volume = body ? chipInt(*body, "vol").value_or(-1) : -1;
    if (!glassesMediaVolumeGetCompletion_) {
        Bridge::log("LIVE: sr_getvol received with no pending request (status=" + std::to_string(status) +
                    ", vol=" + std::to_string(volume) + ")");
        return;
    }
    if (volume < minVolume || volume > maxVolume) {
        Bridge::log("LIVE: sr_getvol invalid vol=" + std::to_string(volume));
        failPendingGlassesVolumeGet(invalidResponseError());
        return;
    }
    Bridge::log("LIVE: sr_getvol received vol=" + std::to_string(volume) +
                " (0-15), statusCode=" + std::to_string(status));
    cancelGlassesMediaVolumeTimeout();
    if (auto completion = std::exchange(glassesMediaVolumeGetCompletion_, nullptr))
        completeLater(std::move(completion), {{"level", volume}, {"statusCode", status}}, nullptr);
}

void VorlenLive::handleSrVol(const json& message)
{
    const auto status = chipInt(message, "S").value_or(-1);
    if (!glassesMediaVolumeSetCompletion_) {
        Bridge::log("LIVE: sr_vol received with no pending request (status=" + std::to_string(status) + ")");
        return;
    }
    cancelGlassesMediaVolumeTimeout();
    if (auto completion = std::exchange(glassesMediaVolumeSetCompletion_, nullptr))
        completeLater(std::move(completion), {{"statusCode", status}}, nullptr);
}

} // namespace vorlen::live
