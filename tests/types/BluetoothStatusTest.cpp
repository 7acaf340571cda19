/*
 * Pins how a status read from loosely typed JSON behaves: the default of each reading, the
 * clean-up of old keys and search results on construction, and the types a reading accepts. It
 * also covers the partial update, whose readings may be absent, and how applying() lays one over a
 * status. The last test follows a default device as it is recorded, read back and cleared.
 */
#include "vorlen/types/BluetoothStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(BluetoothStatus, DefaultsOfAnEmptyView)
{
    const BluetoothStatus s;
    EXPECT_TRUE(s.sensingEnabled() && s.autoBrightness() && s.contextualDashboard() && s.galleryModeEnabled() &&
                s.shouldSendBootingMessage());
    EXPECT_FALSE(s.searching() || s.screenDisabled() || s.shouldSendPcm() || s.otherBtConnected());
    EXPECT_EQ(s.brightness(), 50);
    EXPECT_EQ(s.dashboardHeight(), 4);
    EXPECT_EQ(s.dashboardDepth(), 2);
    EXPECT_EQ(s.headUpAngle(), 30);
    EXPECT_EQ(s.buttonMaxRecordingTime(), 10);
    EXPECT_EQ(s.buttonVideoWidth(), 1280);
    EXPECT_EQ(s.buttonVideoHeight(), 720);
    EXPECT_EQ(s.buttonVideoFrameRate(), 30);
    EXPECT_EQ(s.preferredMic(), "auto");
    EXPECT_EQ(s.currentMic(), "");
    EXPECT_TRUE(s.micRanking().empty() && s.searchResults().empty() && s.wifiScanResults().empty() &&
                s.lastLog().empty());
    EXPECT_EQ(s.buttonPhotoSize(), ButtonPhotoSize::medium);
    EXPECT_FALSE(s.defaultDevice());
    // The defaults come from the readings alone; none of them is written into the values.
    EXPECT_TRUE(s.values().empty());
}

TEST(BluetoothStatus, Normalisation)
{
    // The old key gallery_mode wins over galleryModeEnabled when both are given, and only the new
    // key is left.
    const BluetoothStatus moved(json{{"gallery_mode", false}, {"galleryModeEnabled", true}});
    EXPECT_EQ(moved.values(), (json{{"galleryModeEnabled", false}}));
    EXPECT_FALSE(moved.galleryModeEnabled());
    // A number counts as a flag here: 0 is stored as false.
    EXPECT_EQ(BluetoothStatus(json{{"gallery_mode", 0}}).values(), (json{{"galleryModeEnabled", false}}));
    // Text is not converted, so the old key stays where it was and the reading falls back to its
    // default, true.
    const BluetoothStatus text(json{{"gallery_mode", "false"}});
    EXPECT_TRUE(text.values().contains("gallery_mode"));
    EXPECT_TRUE(text.galleryModeEnabled());

    // The first entry gets an id made of model and name; the second has no name and is dropped, so
    // one of two is left.
    const BluetoothStatus results(
        json{{"searchResults", {{{"model", "Even Realities G1"}, {"name", "G1_R"}}, {{"model", "NIMO"}}}}});
    EXPECT_EQ(results.values()["searchResults"],
              (json{{{"id", "Even Realities G1:G1_R"}, {"model", "Even Realities G1"}, {"name", "G1_R"}}}));
    EXPECT_EQ(results.searchResults().size(), 1u);

    const BluetoothStatus mixed(json{{"searchResults", {{{"model", "NIMO"}, {"name", "n"}}, 5}}});
    EXPECT_EQ(mixed.values()["searchResults"].size(), 2u) << "a list holding a non-dictionary stays unchanged";
    // A value that is not a list is kept as it came, but reads as no results.
    const BluetoothStatus textResults(json{{"searchResults", "x"}});
    EXPECT_EQ(textResults.values()["searchResults"], "x");
    EXPECT_TRUE(textResults.searchResults().empty());
}

TEST(BluetoothStatus, ReadingsAndUpdates)
{
    // Text is not parsed as a number, so "80" gives the default 50. Fractions are cut off, 75.9 to
    // 75, and true counts as 1.
    EXPECT_EQ(BluetoothStatus(json{{"brightness", "80"}}).brightness(), 50);
    EXPECT_EQ(BluetoothStatus(json{{"brightness", 75.9}}).brightness(), 75);
    EXPECT_EQ(BluetoothStatus(json{{"brightness", true}}).brightness(), 1);
    // Only the update understands "large" as high; a status takes it for unknown and answers
    // medium.
    EXPECT_EQ(BluetoothStatus(json{{"button_photo_size", "large"}}).buttonPhotoSize(), ButtonPhotoSize::medium);
    EXPECT_EQ(BluetoothStatusUpdate(json{{"button_photo_size", "large"}}).buttonPhotoSize(), ButtonPhotoSize::high);
    EXPECT_EQ(BluetoothStatus(json{{"button_photo_size", "high"}}).buttonPhotoSize(), ButtonPhotoSize::high);
    // One entry that is not text spoils the whole list: "phone" is not kept either. The update
    // then reports an empty list, which differs from the absent one below.
    EXPECT_TRUE(BluetoothStatus(json{{"micRanking", {"phone", 1}}}).micRanking().empty());
    EXPECT_EQ(BluetoothStatusUpdate(json{{"micRanking", {"phone", 1}}}).micRanking(), std::vector<std::string>{});

    const BluetoothStatusUpdate empty;
    EXPECT_FALSE(empty.brightness() || empty.galleryModeEnabled() || empty.micRanking() || empty.searchResults() ||
                 empty.buttonPhotoSize() || empty.preferredMic());
    // Compares an optional with false, so it passes only if the value is present and false.
    EXPECT_EQ(BluetoothStatusUpdate(json{{"galleryModeEnabled", false}}).galleryModeEnabled(), false);

    const BluetoothStatus base(json{{"galleryModeEnabled", false}, {"pending_wearable", "NIMO"}});
    EXPECT_EQ(base.applying(BluetoothStatusUpdate(json{{"brightness", 80}})).brightness(), 80);
    // The update's old key is brought to the new name too, so it replaces the false in base
    // instead of sitting beside it.
    EXPECT_TRUE(base.applying(BluetoothStatusUpdate(json{{"gallery_mode", true}})).galleryModeEnabled());
}

TEST(BluetoothStatus, DefaultDevice)
{
    // This device has no identifier: it is recorded as an empty device_address, which reads back
    // as no identifier again.
    const Device g1(DeviceModel::g1, "G1_R", std::nullopt, std::nullopt, -50, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
    const BluetoothStatus base(json{{"pending_wearable", "NIMO"}});
    const auto recorded = base.withDefaultDevice(g1);
    EXPECT_EQ(recorded.values()["default_wearable"], "Even Realities G1");
    EXPECT_EQ(recorded.values()["device_name"], "G1_R");
    EXPECT_EQ(recorded.values()["device_address"], "");
    ASSERT_TRUE(recorded.defaultDevice());
    EXPECT_EQ(recorded.defaultDevice()->model(), DeviceModel::g1);
    EXPECT_EQ(recorded.defaultDevice()->id(), "Even Realities G1:G1_R");
    EXPECT_FALSE(recorded.defaultDevice()->identifier());

    // Clearing removes the default device but leaves the pending one alone.
    const auto cleared = recorded.withDefaultDevice(std::nullopt);
    EXPECT_FALSE(cleared.defaultDevice());
    EXPECT_EQ(cleared.pendingWearable(), "NIMO");
    // A blank model text still counts as a default device, and as an unknown type it becomes
    // vorlenLive.
    EXPECT_EQ(BluetoothStatus(json{{"default_wearable", " "}}).defaultDevice()->model(), DeviceModel::vorlenLive);
}

} // namespace
} // namespace vorlen
