/*
 * Stands in for a connected peripheral so that the pacing of writes without response can be tested
 * without a radio or a simulated world. Each such write is stored with its time and takes up room,
 * and the sender is expected to ask for room before writing. The test controls the link state,
 * capacity and fill level through the public fields.
 */
#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::testing {

// A connected peripheral that records writes without response and has room for `capacity` of them until the test
// empties its buffer; everything else does nothing.
class FakePeripheral : public Peripheral {
public:
    struct Write {
        Bytes value;
        Clock::time_point at;
    };

    BleUuid identifier() const override { return id; }
    std::optional<std::string> name() const override { return "fake"; }
    PeripheralState state() const override { return linkState; }
    // The delegate is not kept, so no callback ever comes: after making room, the test itself has
    // to prompt the sender.
    void setDelegate(std::weak_ptr<PeripheralDelegate>) override {}
    std::vector<std::shared_ptr<GattService>> services() const override { return {}; }
    void discoverServices(const std::vector<BleUuid>&) override {}
    void discoverCharacteristics(const std::vector<BleUuid>&, const std::shared_ptr<GattService>&) override {}
    void discoverDescriptors(const std::shared_ptr<GattCharacteristic>&) override {}
    void readValue(const std::shared_ptr<GattCharacteristic>&) override {}
    void writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>&, WriteType type) override
    {
        // Writes with response leave no trace in the record and take no room.
        if (type == WriteType::withoutResponse) {
            writes.push_back({value, Clock::now()});
            // Room is not checked here: with a capacity of 2, a third write is still recorded,
            // which exposes a sender that did not ask first.
            ++buffered;
        }
    }
    void writeValue(const Bytes&, const std::shared_ptr<GattDescriptor>&) override {}
    void setNotifyValue(bool, const std::shared_ptr<GattCharacteristic>&) override {}
    bool canSendWriteWithoutResponse() const override
    {
        // A link that is not connected refuses writes however much room is left.
        return linkState == PeripheralState::connected && buffered < capacity;
    }
    std::size_t maximumWriteValueLength(WriteType) const override { return 20; }
    void readRssi() override {}
    void openL2capChannel(std::uint16_t) override {}
    bool ancsAuthorized() const override { return false; }

    // The first byte of each write, in order.
    std::vector<std::uint8_t> firstBytes() const
    {
        // at(0) throws on an empty write instead of reading past its end.
        std::vector<std::uint8_t> out;
        for (const auto& w : writes)
            out.push_back(w.value.at(0));
        return out;
    }

    static std::shared_ptr<GattCharacteristic> characteristic()
    {
        // Each call makes a new object that belongs to no service.
        return std::make_shared<GattCharacteristic>(
            BleUuid::fromShort(0xFFF1), CharacteristicProperties{CharacteristicProperties::writeWithoutResponse}, 3,
            std::weak_ptr<GattService>());
    }

    BleUuid id = BleUuid::random();
    PeripheralState linkState = PeripheralState::connected;
    // Practically unlimited unless a test lowers it.
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    // Nothing here lowers this count; a test sets it back to make room, and the recorded writes
    // stay.
    std::size_t buffered = 0;
    std::vector<Write> writes;
};

} // namespace vorlen::testing
