#include "BluezFixture.hpp"

// What a scan reports of glasses the kit connects to: BlueZ puts the resolved services and the name read over GATT
// into the same device properties that carried the advertisement.
namespace vorlen::testing {
namespace {

const BleUuid batteryService = BleUuid::fromShort(0x180F);
const std::string advertisedName = "Vorlen Cam";
const std::string gapName = "Vorlen Cam 42A1";

// Notes how many discoveries had been reported when the link came up.
class LinkRecorder : public Recorder {
public:
    std::optional<std::size_t> discoveriesAtConnect;
    void didConnect(CentralManager& c, const PeripheralPtr& p) override
    {
        discoveriesAtConnect = discoveries.size();
        Recorder::didConnect(c, p);
    }
};

struct ReportCase {
    const char* name;
    enum class Filter { none, advertisedService, serviceNeverAdvertised } filter;
    bool duplicates;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezConnectionValues : public BluezFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(BluezConnectionValues, AScanReportsWhatTheAdvertisementsCarriedNotWhatTheLinkResolved)
{
    auto links = std::make_shared<LinkRecorder>();
    recorder = links;
    // Glasses with a service they never advertise and a GAP name longer than the advertised one; they stop
    // advertising while connected.
    auto config = glasses(advertisedName);
    config.name = gapName;
    config.services.push_back(sim::SimService{
        batteryService, {sim::SimCharacteristic{batteryUuid, CharacteristicProperties::read, Bytes{0x40}, false, {}}}});
    auto peer = world->addPeripheral(config);
    peer->onConnectionChanged([weak = std::weak_ptr<sim::SimPeripheralPeer>(peer)](bool connected) {
        if (auto peer = weak.lock())
            peer->setAdvertising(!connected);
    });
    auto p = discover(peer);
    ASSERT_TRUE(p);

    using Filter = ReportCase::Filter;
    const bool advertised = GetParam().filter != Filter::serviceNeverAdvertised;
    std::vector<BleUuid> filter;
    if (GetParam().filter == Filter::advertisedService)
        filter = {serviceUuid};
    else if (GetParam().filter == Filter::serviceNeverAdvertised)
        filter = {batteryService};
    const auto from = recorder->discoveries.size();
    central->scanForPeripherals(filter, ScanOptions{GetParam().duplicates});
    if (advertised) {
        ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() > from; }));
    }
    central->connect(p);
    ASSERT_TRUE(waitFor([&] { return !recorder->connected.empty(); }));
    // BlueZ resolved the services into the device's UUIDs and read the GAP name into its Name.
    ASSERT_TRUE(waitFor([&] { return p->name() == gapName; }));
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(links->discoveriesAtConnect, recorder->discoveries.size());

    // Advertising again once the link is down: the reports carry the advertisement, not what BlueZ now lists.
    auto beforeLoss = recorder->discoveries.size();
    peer->disconnect();
    ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() == 1; }));
    if (GetParam().duplicates && advertised) {
        ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() > beforeLoss; }));
    } else {
        settle(std::chrono::milliseconds(300));
    }
    if (!advertised) {
        EXPECT_EQ(recorder->discoveries.size(), from);
    }
    for (auto i = from; i < recorder->discoveries.size(); ++i) {
        auto& adv = recorder->discoveries[i].advertisement;
        EXPECT_EQ(adv.serviceUuids, std::vector<BleUuid>{serviceUuid}) << "report " << i;
        EXPECT_EQ(adv.localName, advertisedName) << "report " << i;
    }
    central->stopScan();
}

INSTANTIATE_TEST_SUITE_P(Cases, BluezConnectionValues,
                         ::testing::Values(ReportCase{"unfiltered_with_duplicates", ReportCase::Filter::none, true},
                                           ReportCase{"unfiltered", ReportCase::Filter::none, false},
                                           ReportCase{"filtered_on_an_advertised_service",
                                                      ReportCase::Filter::advertisedService, true},
                                           ReportCase{"filtered_on_a_service_never_advertised",
                                                      ReportCase::Filter::serviceNeverAdvertised, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::testing
