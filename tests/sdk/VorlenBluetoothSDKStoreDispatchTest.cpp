#include "VorlenBluetoothSDKFixture.hpp"

#include "manager/FakeDriver.hpp"
#include "manager/ManagerTestFixture.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using nlohmann::json;

namespace {

// Searches of real models run against fake drivers, so only the test writes "searchResults".
class StoreDispatch : public FacadeTest {
protected:
    StoreDispatch()
    {
        for (auto model : {DeviceTypes::G1, DeviceTypes::G2})
            installStandIn(model, [](const DriverHostPtr&) { return std::make_shared<FakeDriver>(); });
        makeKit();
    }

    static json entry(DeviceModel model, const std::string& name)
    {
        return json{{"model", std::string(deviceType(model))}, {"name", name}};
    }
    void results(json list)
    {
        store().apply("bluetooth", "searchResults", std::move(list));
        loop.poll();
    }
};

std::vector<std::string> names(const std::vector<Device>& devices)
{
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.name());
    return out;
}

} // namespace

TEST_F(StoreDispatch, EachNameIsAnnouncedOncePerScanAndAnIncompleteEntryUsesItsName)
{
    sdk->startScan(DeviceModel::g1);
    loop.poll();
    results(json::array({entry(DeviceModel::g1, "A"), entry(DeviceModel::g1, "A"), json{{"name", "B"}}}));
    EXPECT_THAT(delegate->with("discover:"), ::testing::ElementsAre("discover:A"));

    results(json::array({entry(DeviceModel::g1, "A"), entry(DeviceModel::g1, "B"), entry(DeviceModel::g1, "C")}));
    EXPECT_THAT(delegate->with("discover:"), ::testing::ElementsAre("discover:A", "discover:C"))
        << "B was seen without a model and stays seen until the next scan";

    sdk->startScan(DeviceModel::g1);
    loop.poll();
    results(json::array({entry(DeviceModel::g1, "A"), entry(DeviceModel::g1, "B")}));
    EXPECT_THAT(delegate->with("discover:"),
                ::testing::ElementsAre("discover:A", "discover:C", "discover:A", "discover:B"));
}

TEST_F(StoreDispatch, MalformedResultsAreDroppedQuietly)
{
    std::vector<std::vector<std::string>> lists;
    auto session = sdk->scan(DeviceModel::g1, 30, [&](const std::vector<Device>& d) { lists.push_back(names(d)); });
    lists.clear();
    for (json bad : {json("A"), json::array({entry(DeviceModel::g1, "A"), json(3)}), json::object()})
        results(bad);
    EXPECT_TRUE(delegate->with("discover:").empty());
    EXPECT_TRUE(lists.empty());
    results(json::array({entry(DeviceModel::g1, "A"), json{{"model", 5}, {"name", "B"}}}));
    EXPECT_THAT(lists, ::testing::ElementsAre(std::vector<std::string>{"A"}));
    EXPECT_THAT(delegate->with("discover:"), ::testing::ElementsAre("discover:A"));
}

TEST_F(StoreDispatch, EachSessionReceivesTheWholeListOfItsModel)
{
    std::vector<std::vector<std::string>> g1, g2;
    auto first = sdk->scan(DeviceModel::g1, 30, [&](const std::vector<Device>& d) { g1.push_back(names(d)); });
    auto second = sdk->scan(DeviceModel::g2, 30, [&](const std::vector<Device>& d) { g2.push_back(names(d)); });
    loop.poll();
    g1.clear();
    g2.clear();

    results(json::array({entry(DeviceModel::g1, "A"), entry(DeviceModel::g2, "B"), entry(DeviceModel::g1, "C")}));
    results(json::array({entry(DeviceModel::g1, "A")}));
    using List = std::vector<std::string>;
    EXPECT_THAT(g1, ::testing::ElementsAre(List{"A", "C"}, List{"A"}));
    EXPECT_THAT(g2, ::testing::ElementsAre(List{"B"}, List{}));

    second->stop();
    results(json::array({entry(DeviceModel::g2, "B")}));
    EXPECT_EQ(g2.size(), 2u) << "an ended session hears no more";
    EXPECT_EQ(g1.back(), List{});
}

TEST_F(StoreDispatch, ASessionThatEndsAnotherFromItsCallbackIsSafe)
{
    std::shared_ptr<ScanSession> second;
    int secondLists = 0;
    bool secondEnded = false;
    auto first = sdk->scan(DeviceModel::g1, 30, [&](const std::vector<Device>& d) {
        if (!d.empty() && second)
            second->stop();
    });
    second = sdk->scan(
        DeviceModel::g1, 30, [&](const std::vector<Device>&) { ++secondLists; },
        [&](const std::vector<Device>&) { secondEnded = true; });
    secondLists = 0;
    results(json::array({entry(DeviceModel::g1, "A")}));
    EXPECT_TRUE(secondEnded);
    EXPECT_LE(secondLists, 1) << "served before or not at all, never after its end";
}

TEST_F(StoreDispatch, WithoutADelegateSessionsStillHearAndNamesStillCountAsSeen)
{
    std::vector<std::vector<std::string>> lists;
    auto session = sdk->scan(DeviceModel::g1, 30, [&](const std::vector<Device>& d) { lists.push_back(names(d)); });
    lists.clear();
    sdk->setDelegate({});
    results(json::array({entry(DeviceModel::g1, "A")}));
    EXPECT_THAT(lists, ::testing::ElementsAre(std::vector<std::string>{"A"}));

    sdk->setDelegate(delegate);
    results(json::array({entry(DeviceModel::g1, "A"), entry(DeviceModel::g1, "B")}));
    EXPECT_THAT(delegate->with("discover:"), ::testing::ElementsAre("discover:B"));
}
