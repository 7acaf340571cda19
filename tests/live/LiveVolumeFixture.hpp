#pragma once

#include "live/LiveMediaFixture.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/live/LivePeerVolume.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <optional>

namespace vorlen::live {

// The outcome of one asynchronous call: set once, with its value or its error.
template <typename T> struct Outcome {
    int calls = 0;
    std::exception_ptr error;
    std::optional<T> value;
    auto callback()
    {
        return [this](std::exception_ptr e, auto v) {
            ++calls;
            error = e;
            if (!e)
                value.emplace(std::move(v));
        };
    }
};

// "domain code" of a DomainError, the code of a BluetoothSdkError, or what else was thrown.
inline std::string errorText(const std::exception_ptr& error)
{
    if (!error)
        return "none";
    try {
        std::rethrow_exception(error);
    } catch (const DomainError& e) {
        return e.domain() + " " + std::to_string(e.code()) + " " + e.localizedDescription();
    } catch (const BluetoothSdkError& e) {
        return e.code();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

// Connected, ready camera glasses that answer the volume, gallery and firmware commands, and the facade in front of
// them.
class LiveVolumeFixture : public LiveMediaFixture {
protected:
    void SetUp() override
    {
        glassesState = peers::installVolumeReplies(*peer);
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        loop.advance(std::chrono::milliseconds(100));
    }
    void TearDown() override
    {
        sdk.reset();
        loop.advance(std::chrono::seconds(1));
    }

    // Messages the glasses received since `from`, by name.
    std::vector<nlohmann::json> sentSince(std::size_t from, std::string_view name) const
    {
        std::vector<nlohmann::json> out;
        const auto& all = peer->received();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].name == name)
                out.push_back(all[i].body);
        return out;
    }

    std::shared_ptr<peers::LiveFeatureState> glassesState;
    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

} // namespace vorlen::live
