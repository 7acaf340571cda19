/*
 * Tests how peripherals are picked by name and reported, with integers for peripherals and lambdas
 * for the radio. start() registers for events, reports connected peripherals, then scans;
 * receive() feeds in advertisements until cancel(). The fixture logs radio calls and finds
 * separately, so tests can check the order within each.
 */
#include "vorlen/nimo/NimoDiscovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace vorlen::nimo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NimoDiscoveryTest, NameFilter)
{
    // The name must begin with "nimo" in either case and must not end in "_ble"; "NIMO_BLE_x"
    // passes because the suffix isn't at its end.
    for (const char* name : {"NIMO_A1B2", "NIMO-x", "NimoGlasses", "nimo", "NIMO_BLE_x"})
        EXPECT_TRUE(isNimoName(name)) << name;
    for (const char* name : {"NIMO_xx_BLE", "Nimo_ble", "MyNimo", "", "NIM", "G2_L"})
        EXPECT_FALSE(isNimoName(name)) << name;
}

// Peripherals are plain ids here, with cached names in a table.
class NimoDiscoveryFlowTest : public ::testing::Test {
protected:
    // The lambdas capture this and use members declared further down, so none may run before the
    // fixture is fully built.
    NimoDiscovery<int> discovery{{
        .registerEvents = [this] { calls.push_back("register"); },
        .connected = [this] { return connected; },
        .scan = [this] { calls.push_back("scan"); },
        .stop = [this] { calls.push_back("stop"); },
        .name = [this](const int& p) -> std::optional<std::string> {
            const auto found = cached.find(p);
            return found == cached.end() ? std::nullopt : std::optional(found->second);
        },
        .found =
            [this](const int& p, const std::string& name, std::optional<int> rssi) {
                found.push_back(std::to_string(p) + ":" + name + ":" + (rssi ? std::to_string(*rssi) : "-"));
                if (stopOnFind)
                    discovery.cancel();
            },
    }};
    std::vector<int> connected;
    std::map<int, std::string> cached;
    std::vector<std::string> calls;
    std::vector<std::string> found;
    bool stopOnFind = false;
};

TEST_F(NimoDiscoveryFlowTest, ReportsConnectedThenAdvertisingPeripheralsEachTime)
{
    // Peripheral 2 has no cached name, so it is skipped.
    connected = {1, 2};
    cached = {{1, "Nimo_One"}, {3, "NIMO_cached"}};
    discovery.start();
    EXPECT_THAT(calls, ElementsAre("register", "scan"));
    discovery.receive(3, std::nullopt, -60);
    discovery.receive(4, "NIMO_adv", -50);
    discovery.receive(4, "NIMO_adv", -51);
    discovery.receive(5, "Other", -40);
    // Ignored although the cached name of 1 would pass: an advertised name takes precedence over
    // the cache.
    discovery.receive(1, "Nimo_ble", -40);
    EXPECT_THAT(found, ElementsAre("1:Nimo_One:-", "3:NIMO_cached:-60", "4:NIMO_adv:-50", "4:NIMO_adv:-51"));

    discovery.cancel();
    discovery.receive(4, "NIMO_adv", -50);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(calls.back(), "stop");
}

TEST_F(NimoDiscoveryFlowTest, AConnectedPeripheralChosenAtOnceEndsTheScanBeforeItStarts)
{
    connected = {1, 2};
    cached = {{1, "NIMO_A"}, {2, "NIMO_B"}};
    // cancel() runs inside start(), during the report of 1, so 2 is never reported and no scan
    // begins.
    stopOnFind = true;
    discovery.start();
    EXPECT_THAT(found, ElementsAre("1:NIMO_A:-"));
    EXPECT_THAT(calls, ElementsAre("register", "stop"));
}

TEST_F(NimoDiscoveryFlowTest, NothingIsReportedBeforeStart)
{
    discovery.receive(4, "NIMO_adv", -50);
    EXPECT_THAT(found, IsEmpty());
}

} // namespace
} // namespace vorlen::nimo
