/*
 * Checks the list of discovered devices that the bridge keeps in the device store under bluetooth
 * and searchResults. Sending or removing a device takes effect on a later turn of the loop, so
 * tests poll before they read the list. Entries are matched by a key built from model, optional
 * project name and name, and addresses keep units of the same name apart. The last test calls the
 * key and merge functions directly, without the fixture.
 */
#include "BridgeEventsFixture.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using json = nlohmann::json;
using SearchResults = vorlen::testing::BridgeEvents;

namespace {

json results()
{
    // An absent entry reads as JSON null, which is not equal to an empty array, so a comparison
    // with json::array() also proves that the list exists.
    return DeviceStore::shared().get("bluetooth", "searchResults").value_or(json());
}

} // namespace

TEST_F(SearchResults, ADeviceSeenAgainIsUpdatedInPlaceAndNoEventIsSent)
{
    Bridge::sendDiscoveredDevice("g1", "Left", {.rssi = -70});
    Bridge::sendDiscoveredDevice("g2", "Other", {});
    Bridge::sendDiscoveredDevice("g1", "Left", {.rssi = -40});
    EXPECT_EQ(results(), json::array()); // merged on a later turn of the loop
    loop.poll();
    EXPECT_EQ(results(), json::parse(R"([{"id":"g1:Left","model":"g1","name":"Left","rssi":-40},
                                          {"id":"g2:Other","model":"g2","name":"Other"}])"));
    // A new record replaces the old one whole instead of being merged key by key, so the earlier
    // -40 disappears.
    Bridge::sendDiscoveredDevice("g1", "Left", {});
    loop.poll();
    EXPECT_FALSE(results()[0].contains("rssi"));
    EXPECT_TRUE(bodies().empty());
}

TEST_F(SearchResults, RecordCarriesOnlyTheGivenKeys)
{
    Bridge::sendDiscoveredDevice("vorlenLive", "XyBLE_1",
                                 {.deviceAddress = "AA:BB",
                                  .rssi = -60,
                                  .projectName = "P",
                                  .pairingMode = true,
                                  .pairingCode = "1234",
                                  .securePairingCapable = false});
    // Empty strings count as not given and write no key, while the false securePairingCapable
    // above is written.
    Bridge::sendDiscoveredDevice("vorlenLive", "XyBLE_2", {.deviceAddress = "", .projectName = "", .pairingCode = ""});
    // An empty model and name still form the key ":", so even this record is listed.
    Bridge::sendDiscoveredDevice("", "", {});
    loop.poll();
    EXPECT_EQ(results(), json::parse(R"([
        {"id":"vorlenLive:P:XyBLE_1","model":"vorlenLive","name":"XyBLE_1","address":"AA:BB","projectName":"P",
         "rssi":-60,"pairingMode":true,"pairingCode":"1234","securePairingCapable":false},
        {"id":"vorlenLive:XyBLE_2","model":"vorlenLive","name":"XyBLE_2"},
        {"id":":","model":"","name":""}])"));
}

TEST_F(SearchResults, KeysSeparateModelsAndProjectNames)
{
    Bridge::sendDiscoveredDevice("g1", "Same", {});
    Bridge::sendDiscoveredDevice("g2", "Same", {});
    // The project name goes between model and name, giving g1:P:Same beside g1:Same, so this is a
    // third entry and not an update.
    Bridge::sendDiscoveredDevice("g1", "Same", {.projectName = "P"});
    loop.poll();
    ASSERT_EQ(results().size(), 3u);
    Bridge::removeDiscoveredDevice("g1", "Same"); // both g1 entries, with and without project
    loop.poll();
    EXPECT_EQ(results(), json::parse(R"([{"id":"g2:Same","model":"g2","name":"Same"}])"));
}

TEST_F(SearchResults, UnitsWithTheSameNameButDifferentAddressesStayApart)
{
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.deviceAddress = "AA:01", .rssi = -50});
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.deviceAddress = "AA:02", .rssi = -60});
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.deviceAddress = "AA:01", .rssi = -45});
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.deviceAddress = "AA:02", .rssi = -65});
    loop.poll();
    // The ids are equal, so the address decides: AA:01 goes from -50 to -45 and AA:02 from -60 to
    // -65, each in its own place.
    EXPECT_EQ(results(), json::parse(R"([
        {"id":"vorlenLive:Xy_A","model":"vorlenLive","name":"Xy_A","address":"AA:01","rssi":-45},
        {"id":"vorlenLive:Xy_A","model":"vorlenLive","name":"Xy_A","address":"AA:02","rssi":-65}])"));

    // Without an address on either side an entry merges as before: into the first of that name.
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.rssi = -70});
    loop.poll();
    ASSERT_EQ(results().size(), 2u);
    EXPECT_EQ(results()[0], json::parse(R"({"id":"vorlenLive:Xy_A","model":"vorlenLive","name":"Xy_A","rssi":-70})"));
    // The record before this one replaced the first entry and took its address away. AA:03
    // therefore finds an entry without an address and settles there, while AA:02 differs and is
    // left alone.
    Bridge::sendDiscoveredDevice("vorlenLive", "Xy_A", {.deviceAddress = "AA:03"});
    loop.poll();
    EXPECT_EQ(results().size(), 2u);
    EXPECT_EQ(results()[0]["address"], "AA:03");
    EXPECT_EQ(results()[1]["address"], "AA:02");
}

TEST_F(SearchResults, OlderEntriesWithoutIdMatchByModelAndName)
{
    // The entry with only the name B borrows the model of the incoming record, so its key becomes
    // g1:B and it is updated. The one with only an rssi has no key and stays as it is.
    DeviceStore::shared().set("bluetooth", "searchResults",
                              json::parse(R"([{"model":"g1","name":"A","rssi":1},{"name":"B"},{"rssi":3}])"));
    Bridge::sendDiscoveredDevice("g1", "A", {});
    Bridge::sendDiscoveredDevice("g1", "B", {.rssi = 2});
    loop.poll();
    EXPECT_EQ(results(), json::parse(R"([{"id":"g1:A","model":"g1","name":"A"},
                                          {"id":"g1:B","model":"g1","name":"B","rssi":2},{"rssi":3}])"));
}

TEST_F(SearchResults, RemovingAnUnlistedDeviceWritesNothing)
{
    Bridge::sendDiscoveredDevice("g1", "A", {});
    loop.poll();
    // Counting starts after the first device is stored, so that write is not included.
    int writes = 0;
    DeviceStore::shared().store().addListener([&](const std::string&, const json&) { ++writes; });
    Bridge::removeDiscoveredDevice("g1", "Z");
    loop.poll();
    EXPECT_EQ(writes, 0);
    Bridge::sendDiscoveredDevice("g1", "A", {}); // the same record again: an equal list tells nobody
    loop.poll();
    EXPECT_EQ(writes, 0);
}

TEST_F(SearchResults, AStoredValueThatIsNotAListOfDictionariesReadsAsEmpty)
{
    // The stored value is an array, but its element is a string. The whole value is discarded, and
    // the new device starts a fresh list.
    DeviceStore::shared().set("bluetooth", "searchResults", json::array({"x"}));
    Bridge::sendDiscoveredDevice("g1", "A", {});
    loop.poll();
    EXPECT_EQ(results(), json::parse(R"([{"id":"g1:A","model":"g1","name":"A"}])"));
}

TEST(SearchResultKey, FallsBackToModelAndName)
{
    // The last argument stands in for a model that is absent or not a string, so 3 gives "f:n",
    // while an empty model is used as it is and gives ":n". An empty id is passed over, and a
    // record with neither id nor name has no key.
    EXPECT_EQ(Bridge::searchResultKey(json{{"id", "x"}, {"model", "m"}, {"name", "n"}}, "f"), "x");
    EXPECT_EQ(Bridge::searchResultKey(json{{"id", ""}, {"model", "m"}, {"name", "n"}}, "f"), "m:n");
    EXPECT_EQ(Bridge::searchResultKey(json{{"model", ""}, {"name", "n"}}, "f"), ":n");
    EXPECT_EQ(Bridge::searchResultKey(json{{"model", 3}, {"name", "n"}}, "f"), "f:n");
    EXPECT_EQ(Bridge::searchResultKey(json{{"model", "m"}}, "f"), std::nullopt);
    auto list = json::array({json{{"model", "m"}}});
    EXPECT_EQ(Bridge::mergeStableSearchResults(list, json{{"rssi", 1}}, "f"),
              list); // a record without key changes nothing
}
