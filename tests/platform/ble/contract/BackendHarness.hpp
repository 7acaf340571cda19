#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::testing::contract {

inline const BleUuid serviceUuid = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
inline const BleUuid rxUuid = *BleUuid::parse("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
inline const BleUuid txUuid = *BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
inline const BleUuid statusUuid = *BleUuid::parse("6E400004-B5A3-F393-E0A9-E50E24DCCA9E");
inline const BleUuid batteryUuid = BleUuid::fromShort(0x2A19);
inline const BleUuid otherServiceUuid = BleUuid::fromShort(0x180D);

// The glasses every case talks to, whichever backend carries the traffic: a write characteristic, a notifying one, one
// that can be read and notifies, and a read-only battery level.
inline sim::SimPeripheralConfig glasses(std::string name = "Vorlen Cam")
{
    sim::SimPeripheralConfig config;
    config.name = name;
    config.advertisement.localName = name;
    config.advertisement.manufacturerData = Bytes{0x34, 0x12, 0x01, 0x02};
    config.advertisement.serviceUuids = {serviceUuid};
    config.rssi = -48;
    using P = CharacteristicProperties;
    config.services = {sim::SimService{serviceUuid,
                                       {
                                           {rxUuid, P::write | P::writeWithoutResponse, {}},
                                           {txUuid, P::notify, {}},
                                           {statusUuid, P::read | P::notify, Bytes{0x01}},
                                           {batteryUuid, P::read, Bytes{0x55}},
                                       }}};
    return config;
}

// One backend of the central role with the simulated world behind it: the cases talk to the central manager it makes
// and script the world's peripherals, and never learn which backend carries the traffic.
class BackendHarness {
public:
    virtual ~BackendHarness() = default;

    virtual std::shared_ptr<sim::SimWorld> world() = 0;
    virtual std::shared_ptr<CentralManager> makeCentral(std::weak_ptr<CentralManagerDelegate> delegate) = 0;
    // Serves the loop, virtual time moving on, until `done` holds; false when it never does.
    virtual bool waitFor(const std::function<bool()>& done) = 0;
    // Lets `d` of virtual time pass with everything served, to show what comes meanwhile (or that nothing does).
    virtual void advance(Clock::duration d) = 0;
    virtual void setPowered(bool on) = 0;
    // The backend's own limits on a connect and on a GATT request the peer never answers; none where the request
    // waits for as long as the link lasts, as the phone's own stack does.
    virtual std::optional<Clock::duration> connectTimeout() const = 0;
    virtual std::optional<Clock::duration> gattTimeout() const = 0;
};

} // namespace vorlen::testing::contract
