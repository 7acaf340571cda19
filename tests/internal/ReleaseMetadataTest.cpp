#include "vorlen/internal/ReleaseMetadata.hpp"

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

namespace vorlen {
namespace {

TEST(ReleaseMetadata, ConstantsHaveTheirForms)
{
    EXPECT_EQ(GeneratedReleaseMetadata::familyBaseVersion(), "3.5.0");
    EXPECT_EQ(GeneratedReleaseMetadata::releaseIdentity(), "3.5.0-dev.1503");
    EXPECT_EQ(GeneratedReleaseMetadata::releaseSetId(), "vorlen-3.5.0-dev.1503");
    EXPECT_TRUE(std::regex_match(GeneratedReleaseMetadata::sourceCommit(), std::regex("[0-9a-f]{40}")));
    EXPECT_TRUE(std::regex_match(GeneratedReleaseMetadata::otaManifestSha256(), std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(GeneratedReleaseMetadata::otaManifestUrl(), ""); // a build for tests embeds no address
}

class ManifestAddress : public ::testing::Test {
protected:
    void set(const std::string& url)
    {
        auto s = CloudSettings::current();
        s.otaManifestUrl = url;
        CloudSettings::override(s);
    }
    void TearDown() override { CloudSettings::reset(); }
};

TEST_F(ManifestAddress, TrimmedWhenSet)
{
    set("  https://artifacts.test/vorlen/manifest.json \n");
    EXPECT_EQ(OtaManifestDefaults::defaultOtaVersionUrl(), "https://artifacts.test/vorlen/manifest.json");
}

TEST_F(ManifestAddress, BlankIsUnconfiguredEveryTime)
{
    for (const char* url : {"", " \n\t "}) {
        set(url);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                OtaManifestDefaults::defaultOtaVersionUrl();
                ADD_FAILURE() << "no error";
            } catch (const BluetoothSdkError& e) {
                EXPECT_EQ(e.code(), "ota_manifest_unconfigured");
                EXPECT_EQ(e.message(), "This source-built Bluetooth SDK has no embedded OTA manifest. Configure one "
                                       "with the debug API.");
                EXPECT_FALSE(e.failureCode());
            }
        }
    }
}

} // namespace
} // namespace vorlen
