/*
 * Checks what a central manager does when no backend factory is set: it still exists, but reports
 * the adapter as unsupported and finds nothing. The state starts as unknown and changes when the
 * loop runs the posted report, so a delegate is not called before its creator holds the manager.
 */
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

struct StateRecorder : CentralManagerDelegate {
    std::vector<ManagerState> states;
    std::vector<BleError> failures;
    void didUpdateState(CentralManager& c) override { states.push_back(c.state()); }
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        if (e)
            failures.push_back(*e);
    }
};

} // namespace

TEST(CentralManager, WithoutABackendTheAdapterIsUnsupported)
{
    TestLoop loop;
    // Clears the process-wide factory, so a factory set earlier cannot supply a real backend here.
    setCentralManagerFactory(nullptr);
    auto delegate = std::make_shared<StateRecorder>();
    auto central = makeCentralManager(delegate, loop.runtime().executor());
    ASSERT_TRUE(central);
    // The report is posted, never made inside the creating call.
    EXPECT_EQ(central->state(), ManagerState::unknown);
    EXPECT_TRUE(delegate->states.empty());
    loop.poll();
    EXPECT_EQ(delegate->states, std::vector<ManagerState>{ManagerState::unsupported});
    EXPECT_EQ(rawValue(central->state()), 2);

    // Without an adapter the scan request is dropped: it does not throw, and isScanning() stays
    // false.
    central->scanForPeripherals({});
    EXPECT_FALSE(central->isScanning());
    EXPECT_TRUE(central->retrievePeripherals({BleUuid::random()}).empty());
    EXPECT_TRUE(central->retrieveConnectedPeripherals({BleUuid::fromShort(0x4860)}).empty());
}
