#include "vorlen/types/PhotoSize.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(RequestIds, GeneratedFormUsesClockAndRandomSource)
{
    TestLoop loop;
    Clock::setWallMillis(1'700'000'000'123);
    setRequestIdRandomSource([] { return 0x00ab12cdu; });
    EXPECT_EQ(generatedCameraRequestId("photo"), "photo-1700000000123-00AB12CD");
    EXPECT_EQ(generatedCameraRequestId("warm"), "warm-1700000000123-00AB12CD");
    setRequestIdRandomSource({});

    const auto a = generatedCameraRequestId("photo");
    const auto b = generatedCameraRequestId("photo");
    EXPECT_TRUE(std::regex_match(a, std::regex("photo-1700000000123-[0-9A-F]{8}"))) << a;
    EXPECT_NE(a, b) << "the random part is drawn anew";

    EXPECT_EQ(nonBlankRequestId(" \n "), std::nullopt);
    EXPECT_EQ(nonBlankRequestId(" abc "), "abc");
    EXPECT_EQ(nonBlankRequestId(std::nullopt), std::nullopt);
}

TEST(PhotoSize, LegacyNamesAndNormalisation)
{
    struct Case {
        std::optional<std::string> text;
        PhotoSize size;
    };
    const Case cases[] = {{std::nullopt, PhotoSize::medium}, {"small", PhotoSize::low},    {"large", PhotoSize::high},
                          {"full", PhotoSize::max},          {"Small", PhotoSize::medium}, {"huge", PhotoSize::medium},
                          {"high", PhotoSize::high}};
    for (const auto& c : cases) {
        EXPECT_EQ(photoSizeFromNormalizedRawValue(c.text), c.size) << c.text.value_or("<absent>");
        EXPECT_EQ(rawValue(buttonPhotoSizeFromNormalizedRawValue(c.text)), rawValue(c.size));
    }
    EXPECT_EQ(normalizeLegacyPhotoSize("huge"), "huge");
    EXPECT_EQ(normalizeLegacyPhotoSize(" full"), " full");
    EXPECT_EQ(normalizeLegacyPhotoSize(std::nullopt), "medium");
    EXPECT_EQ(photoSizeFromRawValue("small"), std::nullopt);

    EXPECT_EQ(photoModeFromNormalizedRawValue("text"), PhotoMode::text);
    EXPECT_EQ(photoModeFromNormalizedRawValue("TEXT"), PhotoMode::photo);
    EXPECT_EQ(photoModeFromNormalizedRawValue(std::nullopt), PhotoMode::photo);
}

TEST(PhotoCompression, ParseAcceptsOnlyRawValueTexts)
{
    EXPECT_EQ(parsePhotoCompression(nullptr), PhotoCompression::none);
    const json high = "high";
    EXPECT_EQ(parsePhotoCompression(&high), PhotoCompression::high);

    struct Case {
        json value;
        const char* shown;
    };
    const Case failures[] = {{"High", "High"}, {2, "2"}, {nullptr, "<null>"}};
    for (const auto& c : failures) {
        try {
            parsePhotoCompression(&c.value);
            ADD_FAILURE() << c.shown;
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "invalid_photo_compression");
            EXPECT_EQ(e.message(),
                      std::string("Invalid photo compression ") + c.shown + ". Expected none, low, medium, or high.");
            EXPECT_FALSE(e.failureCode());
        }
    }
}

TEST(PhotoCaptureDefaults, FromParams)
{
    const auto empty = PhotoCaptureDefaults::fromParams(json::object());
    EXPECT_FALSE(empty.size || empty.mfnr || empty.aeExposureDivisor || empty.isoCap || empty.compress ||
                 empty.ispAnalogGain || empty.sound || empty.resetCaptureTuning);

    EXPECT_FALSE(PhotoCaptureDefaults::fromParams({{"aeExposureDivisor", 1}}).aeExposureDivisor);
    EXPECT_EQ(PhotoCaptureDefaults::fromParams({{"aeExposureDivisor", 2}}).aeExposureDivisor, 2);
    EXPECT_FALSE(PhotoCaptureDefaults::fromParams({{"isoCap", 0}}).isoCap);
    EXPECT_FALSE(PhotoCaptureDefaults::fromParams({{"isoCap", -5}}).isoCap);
    EXPECT_EQ(PhotoCaptureDefaults::fromParams({{"ispDigitalGain", -3}}).ispDigitalGain, -3);
    EXPECT_FALSE(PhotoCaptureDefaults::fromParams({{"size", 5}}).size);
    EXPECT_EQ(PhotoCaptureDefaults::fromParams({{"size", "huge"}}).size, PhotoSize::medium);
    EXPECT_EQ(PhotoCaptureDefaults::fromParams({{"compress", "low"}, {"mfnr", 1}}).compress, PhotoCompression::low);
    EXPECT_EQ(PhotoCaptureDefaults::fromParams({{"mfnr", 1}}).mfnr, true);
    EXPECT_THROW(PhotoCaptureDefaults::fromParams({{"compress", nullptr}}), BluetoothSdkError);
    EXPECT_THROW(PhotoCaptureDefaults::fromParams({{"compress", "ultra"}}), BluetoothSdkError);
}

} // namespace
} // namespace vorlen
