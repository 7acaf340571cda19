#pragma once

#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/ScanSession.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <optional>
#include <string>

namespace vorlen {

class VorlenBluetoothSDK;

// What the host learns from the kit. Every callback has an empty default, so a host overrides only what it needs.
// All of them run on the kit's main loop, one at a time; the kit holds its delegate weakly. Do not block in one on a
// thread that waits for the loop.
//
// The four state callbacks come once per change of the kit's state (one write, mostly of one key), in a later turn
// of the loop, and carry the whole state as it is when that turn runs. The kit compares no snapshots: one step of
// the glasses usually writes several keys (linking the simulated glasses changes five), so a host hears several
// calls with equal states. A key written with the value it already holds gives no call. A host that reacts to what
// changed compares with what it heard last.
class VorlenBluetoothSDKDelegate {
public:
    virtual ~VorlenBluetoothSDKDelegate() = default;

    // After every change of the glasses or the phone-side state.
    virtual void didUpdate(VorlenBluetoothSDK& /*sdk*/, const VorlenBluetoothState& /*state*/) {}
    // After every glasses change, right after didUpdate.
    virtual void didUpdateGlasses(VorlenBluetoothSDK& /*sdk*/, const GlassesRuntimeState& /*glasses*/) {}
    // After every phone-side change, right after didUpdate.
    virtual void didUpdateSdkState(VorlenBluetoothSDK& /*sdk*/, const PhoneSdkRuntimeState& /*state*/) {}
    // After every phone-side change, right after didUpdateSdkState.
    virtual void didUpdateScan(VorlenBluetoothSDK& /*sdk*/, const BluetoothScanState& /*scan*/) {}
    // Once for each search result whose name was not reported since the search started.
    virtual void didDiscover(VorlenBluetoothSDK& /*sdk*/, const Device& /*device*/) {}
    virtual void didStopScan(VorlenBluetoothSDK& /*sdk*/, ScanStopReason /*reason*/) {}
    // Every typed or raw event, and the kit's update notice.
    virtual void didReceive(VorlenBluetoothSDK& /*sdk*/, const BluetoothEvent& /*event*/) {}
    virtual void didReceiveMicPcm(VorlenBluetoothSDK& /*sdk*/, const MicPcmEvent& /*event*/) {}
    virtual void didReceiveMicLc3(VorlenBluetoothSDK& /*sdk*/, const MicLc3Event& /*event*/) {}
    virtual void didChangeDefaultDevice(VorlenBluetoothSDK& /*sdk*/, const std::optional<Device>& /*device*/) {}
    virtual void didLog(VorlenBluetoothSDK& /*sdk*/, const std::string& /*message*/) {}
    // A pairing failure.
    virtual void didFail(VorlenBluetoothSDK& /*sdk*/, const BluetoothSdkError& /*error*/) {}
};

} // namespace vorlen
