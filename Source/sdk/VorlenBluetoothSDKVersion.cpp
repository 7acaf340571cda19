#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/RequestIds.hpp"
#include "vorlen/sdk/UsageOutcome.hpp"
#include "vorlen/utils/BleTraceLogger.hpp"

#include <nlohmann/json.hpp>

#include <typeinfo>

namespace vorlen {
namespace {

std::string prefix(const std::string& text, std::size_t length)
{
    return text.substr(0, std::min(length, text.size()));
}

std::string traceValue(const nlohmann::json& value)
{
    if (value.is_boolean())
        return std::string("boolean:") + (value.get<bool>() ? "true" : "false");
    if (value.is_number())
        return "number:" + value.dump();
    if (value.is_string())
        return "string:" + prefix(value.get<std::string>(), 64);
    return std::string("unsupported:") + value.type_name();
}

// What a trace record says about one piece of the answer.
nlohmann::json responseTraceKeys(const nlohmann::json& values)
{
    const auto text = [&values](std::string_view key) {
        auto it = values.find(std::string(key));
        return it != values.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    nlohmann::json keys = {
        {"responseRequestId", prefix(text(VersionInfoResponseAccumulator::responseRequestIdKey), 128)},
        {"responseChunk", prefix(text(VersionInfoResponseAccumulator::responseChunkKey), 64)}};
    for (auto key : {VersionInfoResponseAccumulator::responseIndexKey, VersionInfoResponseAccumulator::responseCountKey,
                     VersionInfoResponseAccumulator::responseFinalKey})
        if (auto it = values.find(std::string(key)); it != values.end())
            keys[std::string(key)] = traceValue(*it);
    return keys;
}

} // namespace

void VorlenBluetoothSDK::logVersionInfoRequest(const std::string& requestId, double startedAt,
                                               const std::string& stage) const
{
    logVersionInfoRequest(requestId, startedAt, stage, Dictionary::object());
}

void VorlenBluetoothSDK::logVersionInfoRequest(const std::string& requestId, double startedAt, const std::string& stage,
                                               const Dictionary& extra) const
{
    nlohmann::json payload = {{"requestId", requestId}, {"stage", stage}, {"elapsedMs", elapsedMs(startedAt)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        payload[it.key()] = it.value();
    BleTraceLogger::logMap("phone_app", "sdk_version_request", "version_info", payload, std::nullopt, __FILE__,
                           __func__, __LINE__, true);
}

awaitable<VersionInfoResult> VorlenBluetoothSDK::requestVersionInfoImpl()
{
    if (const auto* waiting = impl_->pendingVersionInfo.find({})) {
        logVersionInfoRequest(waiting->tag.requestId, waiting->tag.startedAt, "refused",
                              {{"code", "request_in_flight"}});
        throw BluetoothSdkError("request_in_flight",
                                "A version info request is already waiting for a glasses response.", std::nullopt);
    }
    auto pending =
        PendingResponse<VersionInfoResult>::make("version info request", std::nullopt, requestTimeoutReporter());
    PendingVersionInfoRequest request(versionInfoRequestId());
    // Kept for the trace after the entry is gone.
    const auto requestId = request.requestId;
    const auto startedAt = request.startedAt;
    const OwnRequestEntry entry(impl_->pendingVersionInfo, {}, pending, std::move(request));
    logVersionInfoRequest(requestId, startedAt, "registered");
    deviceManager()->router().requestVersionInfo(requestId);

    std::exception_ptr failure;
    Dictionary extra;
    std::optional<VersionInfoResult> result;
    try {
        result = co_await pending->wait();
    } catch (const BluetoothSdkError& error) {
        failure = std::current_exception();
        extra = {{"code", error.code()}, {"message", prefix(error.message(), 256)}};
    } catch (const boost::system::system_error& error) {
        failure = std::current_exception();
        extra = {{"code", std::to_string(error.code().value())}, {"message", prefix(error.what(), 256)}};
    } catch (const std::exception& error) {
        failure = std::current_exception();
        extra = {{"code", "0"}, {"message", prefix(error.what(), 256)}};
    } catch (...) {
        failure = std::current_exception();
        extra = {{"code", "0"}, {"message", "unknown error"}};
    }
    if (failure) {
        logVersionInfoRequest(requestId, startedAt, "rejected", extra);
        std::rethrow_exception(failure);
    }
    logVersionInfoRequest(requestId, startedAt, "resolved");
    co_return *result;
}

void VorlenBluetoothSDK::handleVersionInfoForRequest(const Dictionary& values)
{
    auto* waiting = impl_->pendingVersionInfo.find({});
    if (!waiting)
        return;
    auto& request = waiting->tag;
    auto outcome = request.accumulator.accept(values);
    const auto keys = responseTraceKeys(values);
    switch (outcome.kind) {
    case VersionInfoAccumulatorOutcome::Kind::ignored:
        logVersionInfoRequest(request.requestId, request.startedAt, "response-ignored", keys);
        return;
    case VersionInfoAccumulatorOutcome::Kind::waiting:
        logVersionInfoRequest(request.requestId, request.startedAt, "response-waiting", keys);
        return;
    case VersionInfoAccumulatorOutcome::Kind::complete:
        logVersionInfoRequest(request.requestId, request.startedAt, "response-complete", keys);
        impl_->pendingVersionInfo.take({})->resolve(std::move(*outcome.result));
        return;
    }
}

} // namespace vorlen
