#include "vorlen/internal/OtaManifest.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(OtaManifest, EmptyObjectHasNoFields)
{
    auto m = OtaManifest::decode(std::string_view("{}"));
    EXPECT_FALSE(m.apps);
    EXPECT_FALSE(m.mtkPatches);
    EXPECT_FALSE(m.mtkFullOta);
    EXPECT_FALSE(m.besFirmware);
    EXPECT_FALSE(m.versionCode);
}

TEST(OtaManifest, DecodesEveryField)
{
    auto m = OtaManifest::decode(std::string_view(R"({
        "apps": {"com.vorlen.asg_client": {"versionCode": 41}, "other.pkg": {}},
        "mtk_patches": [{"start_firmware": "A_20240101", "end_firmware": "A_20240202"}, {"start_firmware": "x"}],
        "mtk_full_ota": {"end_firmware": "20240303", "url": "https://h/x", "sha256": "ab", "size": 12},
        "bes_firmware": {"version": "1.2.3", "extra": true},
        "versionCode": 40, "unknown": [1, 2]
    })"));
    ASSERT_TRUE(m.apps);
    EXPECT_EQ(m.apps->size(), 2u);
    EXPECT_EQ(m.apps->at("com.vorlen.asg_client").versionCode, 41);
    EXPECT_FALSE(m.apps->at("other.pkg").versionCode);
    ASSERT_EQ(m.mtkPatches->size(), 2u);
    EXPECT_EQ((*m.mtkPatches)[0].startFirmware, "A_20240101");
    EXPECT_EQ((*m.mtkPatches)[0].endFirmware, "A_20240202");
    EXPECT_FALSE((*m.mtkPatches)[1].endFirmware);
    EXPECT_EQ(m.mtkFullOta->endFirmware, "20240303");
    EXPECT_FALSE(m.mtkFullOta->hasStartFirmware);
    EXPECT_EQ(m.mtkFullOta->size, 12);
    EXPECT_EQ(m.besFirmware->version, "1.2.3");
    EXPECT_EQ(m.versionCode, 40);
}

TEST(OtaManifest, StartFirmwareOfFullImageOnlyMarksPresence)
{
    for (const char* value : {"null", "\"20240101\"", "7"}) {
        auto m = OtaManifest::decode("{\"mtk_full_ota\": {\"start_firmware\": " + std::string(value) + "}}");
        EXPECT_TRUE(m.mtkFullOta->hasStartFirmware) << value;
    }
}

TEST(OtaManifest, NullLeavesOptionalFieldsAbsent)
{
    auto m = OtaManifest::decode(
        std::string_view(R"({"apps": null, "versionCode": null, "bes_firmware": {"version": null}})"));
    EXPECT_FALSE(m.apps);
    EXPECT_FALSE(m.versionCode);
    EXPECT_FALSE(m.besFirmware->version);
}

TEST(OtaManifest, WrongTypesFailTheWholeDocument)
{
    const char* bad[] = {
        R"([])",
        R"("text")",
        R"({"versionCode": "42"})",
        R"({"versionCode": 4.5})",
        R"({"versionCode": true})",
        R"({"versionCode": 9223372036854775808})",
        R"({"versionCode": -9223372036854775809})",
        R"({"versionCode": -92233720368547758080})",
        R"({"apps": {"com.vorlen.asg_client": {"versionCode": -9223372036854775809}}})",
        R"({"mtk_full_ota": {"size": -9223372036854775809}})",
        R"({"apps": []})",
        R"({"apps": {"com.vorlen.asg_client": 5}})",
        R"({"apps": {"com.vorlen.asg_client": {"versionCode": "1"}}})",
        R"({"mtk_patches": [{"end_firmware": "1"}]})",
        R"({"mtk_patches": [{"start_firmware": null}]})",
        R"({"mtk_patches": [{"start_firmware": 20240101}]})",
        R"({"mtk_patches": {}})",
        R"({"mtk_full_ota": {"size": "12"}})",
        R"({"mtk_full_ota": "x"})",
        R"({"bes_firmware": {"version": 1}})",
        R"({"versionCode": 1)",
        R"()",
    };
    for (const char* doc : bad)
        EXPECT_THROW(OtaManifest::decode(std::string_view(doc)), OtaManifestDecodingError) << doc;
}

TEST(OtaManifest, IntegersAtTheEdgesOfTheRangeStillRead)
{
    EXPECT_EQ(OtaManifest::decode(R"({"versionCode": -9223372036854775808})").versionCode, INT64_MIN);
    EXPECT_EQ(OtaManifest::decode(R"({"versionCode": 9223372036854775807})").versionCode, INT64_MAX);
    EXPECT_EQ(OtaManifest::decode(R"({"versionCode": -9.0e3})").versionCode, -9000);
}

TEST(OtaManifest, DeeplyNestedDocumentFailsToDecode)
{
    try {
        OtaManifest::decode("{\"extra\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
        ADD_FAILURE() << "decoded";
    } catch (const OtaManifestDecodingError& e) {
        EXPECT_STREQ(e.what(), "OTA manifest is not valid JSON: nests deeper than 64 levels");
    }
}

} // namespace
} // namespace vorlen
