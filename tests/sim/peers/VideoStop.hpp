#pragma once

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vorlen::peers {

// How the kit's stop of a recording ended: its status, or the error it failed with.
struct StopOutcome {
    bool done = false;
    std::optional<std::string> status;
    std::optional<std::string> code;
    std::optional<std::string> message;
};

// The kit's start of a one-minute recording; its status, or the error it failed with, goes into `out`.
inline awaitable<void> runStart(std::shared_ptr<VorlenBluetoothSDK> sdk, std::shared_ptr<StopOutcome> out,
                                std::string id)
{
    try {
        const auto event =
            co_await sdk->startVideoRecording(VideoRecordingRequest(id, true, true, 1), boost::asio::use_awaitable);
        out->status = event.status();
    } catch (const BluetoothSdkError& e) {
        out->code = e.code();
        out->message = e.message();
    }
    out->done = true;
}

inline awaitable<void> runStop(std::shared_ptr<VorlenBluetoothSDK> sdk, std::shared_ptr<StopOutcome> out,
                               std::string id, std::optional<std::string> url, std::optional<std::string> token)
{
    try {
        const auto event = co_await sdk->stopVideoRecording(id, url, token, boost::asio::use_awaitable);
        out->status = event.status();
    } catch (const BluetoothSdkError& e) {
        out->code = e.code();
        out->message = e.message();
    }
    out->done = true;
}

} // namespace vorlen::peers
