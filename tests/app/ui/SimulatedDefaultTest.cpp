#include "ui/SimulatedDefault.hpp"

#include "core/ExampleStorage.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace vorlen::example {
namespace {

using Storage = std::map<std::string, std::string>;

struct Case {
    const char* name;
    Storage saved;     // text keys present before
    bool expectSaved;  // the simulated glasses were written
    const char* model; // device type read back
    const char* deviceName;
};

// The key names are the app's saved record; the app reads them back at start to connect.
const Case cases[] = {
    {"nothing saved", {}, true, "Simulated Glasses", "Simulated Glasses"},
    {"saved glasses are kept",
     {{DefaultDeviceStorage::modelKey, "Even Realities G2"}, {DefaultDeviceStorage::nameKey, "G2 left"}},
     false,
     "Even Realities G2",
     "G2 left"},
    {"a record without a name counts as none",
     {{DefaultDeviceStorage::modelKey, "Even Realities G2"}, {DefaultDeviceStorage::nameKey, ""}},
     true,
     "Simulated Glasses",
     "Simulated Glasses"},
};

TEST(SimulatedDefault, SavesTheSimulatedGlassesOnlyWhenNoneAreSaved)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Defaults defaults(dir / "defaults.json");
        for (const auto& [key, value] : c.saved)
            defaults.setString(key, value);

        EXPECT_EQ(saveSimulatedDefaultIfNone(defaults), c.expectSaved);

        auto device = loadPersistedDefaultDevice(defaults);
        ASSERT_TRUE(device);
        EXPECT_EQ(deviceType(device->model()), c.model);
        EXPECT_EQ(device->name(), c.deviceName);
        if (c.expectSaved) {
            EXPECT_EQ(defaults.integer(DefaultDeviceStorage::versionKey), 1);
            EXPECT_EQ(defaults.string(DefaultDeviceStorage::identifierKey), "");
            EXPECT_TRUE(defaults.doubleValue(DefaultDeviceStorage::savedAtKey));
        }
        // A second run finds the glasses saved and leaves them.
        EXPECT_FALSE(saveSimulatedDefaultIfNone(defaults));
    }
}

} // namespace
} // namespace vorlen::example
