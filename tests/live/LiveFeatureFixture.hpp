#pragma once

#include "LiveMediaFixture.hpp"

#include "sdk/AwaitedCall.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/live/LivePeerStatus.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace vorlen::live {

// Connected camera glasses that answer the status, Wi-Fi and IMU commands, with the facade above them.
class LiveFeatureFixture : public LiveMediaFixture {
protected:
    ~LiveFeatureFixture() override
    {
        sdk.reset();
        loop.advance(std::chrono::seconds(1));
    }

    void connectWithFacade(peers::LiveStatusReplies replies = {})
    {
        peers::installStatusReplies(*peer, std::move(replies));
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        loop.advance(std::chrono::milliseconds(100));
        connect();
    }

    // The message of this type the glasses received last, without the channel's message id.
    std::optional<nlohmann::json> lastSent(std::string_view type) const
    {
        auto all = sent(type);
        if (all.empty())
            return std::nullopt;
        auto message = all.back();
        message.erase("mId");
        return message;
    }

    // Runs one facade call until it ends or `limit` of virtual time has passed.
    template <typename T>
    std::shared_ptr<vorlen::testing::AwaitedCall<T>> settle(awaitable<T> op, Clock::duration limit)
    {
        auto call = std::make_shared<vorlen::testing::AwaitedCall<T>>();
        calls_.push_back(call);
        call->start(std::move(op));
        loop.advanceUntil([&] { return call->done; }, limit);
        return call;
    }

    std::shared_ptr<VorlenBluetoothSDK> sdk;

private:
    std::vector<std::shared_ptr<void>> calls_;
};

} // namespace vorlen::live
