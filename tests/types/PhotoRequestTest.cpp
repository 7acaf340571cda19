#include "vorlen/types/PhotoRequest.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

PhotoRequest fromParams(const json& params)
{
    return PhotoRequest::fromParams(params);
}

std::string failureCode(const json& params)
{
    try {
        PhotoRequest::fromParams(params);
    } catch (const BluetoothSdkError& e) {
        return e.code() + " | " + e.message();
    }
    return "";
}

// A host names only what it sets: the rest takes the values a request read from an empty message has.
TEST(PhotoRequest, FromEmptyParamsAndFromUnnamedOptions)
{
    for (const auto& r : {fromParams(json::object()), PhotoRequest{}, PhotoRequest({.requestId = "  "})}) {
        EXPECT_EQ(r.requestId().rfind("photo-", 0), 0u);
        EXPECT_EQ(r.size(), PhotoSize::medium);
        EXPECT_EQ(r.mode(), PhotoMode::photo);
        EXPECT_EQ(r.transferMethod(), "auto");
        EXPECT_EQ(r.compress(), PhotoCompression::none);
        EXPECT_FALSE(r.save());
        EXPECT_TRUE(r.sound());
        EXPECT_FALSE(r.webhookUrl() || r.authToken() || r.exposureTimeNs() || r.iso() || r.aeExposureDivisor() ||
                     r.isoCap() || r.noiseReduction() || r.edgeEnhancement() || r.mfnr() || r.zsl() ||
                     r.ispDigitalGain() || r.ispAnalogGain());
        EXPECT_FALSE(r.presendThumbnail() || r.localFile());
    }
}

TEST(PhotoRequest, OptionsByNameSetWhatTheyName)
{
    const PhotoRequest named({.requestId = " p1 ",
                              .size = PhotoSize::max,
                              .webhookUrl = "https://upload.example/p",
                              .save = true,
                              .sound = false,
                              .exposureTimeNs = 500.0,
                              .iso = 400,
                              .zsl = false,
                              .ispAnalogGain = "2x",
                              .transferMethod = "ble",
                              .localFile = true});
    EXPECT_EQ(named.requestId(), "p1");
    EXPECT_EQ(named.size(), PhotoSize::max);
    EXPECT_EQ(named.webhookUrl(), "https://upload.example/p");
    EXPECT_TRUE(named.save());
    EXPECT_FALSE(named.sound());
    EXPECT_EQ(named.exposureTimeNs(), 500.0);
    EXPECT_EQ(named.iso(), 400);
    EXPECT_EQ(named.zsl(), false);
    EXPECT_EQ(named.ispAnalogGain(), "2x");
    EXPECT_EQ(named.transferMethod(), "ble");
    EXPECT_TRUE(named.localFile());
    EXPECT_FALSE(named.authToken() || named.mfnr() || named.presendThumbnail());
    EXPECT_EQ(named.mode(), PhotoMode::photo);
}

TEST(PhotoRequest, ValidationOrderAndMessages)
{
    EXPECT_EQ(failureCode({{"compress", "ultra"}, {"transferMethod", "wifi"}}).substr(0, 25),
              "invalid_photo_compression");
    EXPECT_EQ(failureCode({{"transferMethod", "wifi"}}),
              "invalid_photo_transfer_method | Invalid transferMethod wifi. Expected auto, direct, or ble.");
    EXPECT_EQ(failureCode({{"transferMethod", 3}}),
              "invalid_photo_transfer_method | Invalid transferMethod 3. Expected auto, direct, or ble.");
    EXPECT_NE(failureCode({{"transferMethod", "Direct"}}), "");
    EXPECT_NE(failureCode({{"transferMethod", nullptr}}), "");
    EXPECT_EQ(fromParams({{"transferMethod", "ble"}}).transferMethod(), "ble");
}

TEST(PhotoRequest, FieldReadings)
{
    EXPECT_EQ(fromParams({{"requestId", " abc "}}).requestId(), "abc");
    EXPECT_EQ(fromParams({{"requestId", "   "}}).requestId().rfind("photo-", 0), 0u);
    EXPECT_EQ(fromParams({{"requestId", 5}}).requestId().rfind("photo-", 0), 0u);
    EXPECT_EQ(fromParams({{"size", "full"}}).size(), PhotoSize::max);
    EXPECT_EQ(fromParams({{"size", 3}}).size(), PhotoSize::medium);
    EXPECT_EQ(fromParams({{"mode", "text"}}).mode(), PhotoMode::text);

    struct ExposureCase {
        json value;
        std::optional<double> expected;
    };
    const ExposureCase exposures[] = {{0, std::nullopt},     {-5, std::nullopt},  {250, 250.0},
                                      {"250", std::nullopt}, {0.0, std::nullopt}, {12.5, 12.5}};
    for (const auto& c : exposures) {
        EXPECT_EQ(fromParams({{"exposureTimeNs", c.value}}).exposureTimeNs(), c.expected) << c.value.dump();
    }

    struct IntCase {
        const char* key;
        json value;
        std::optional<std::int64_t> expected;
    };
    const IntCase ints[] = {
        {"iso", 0.5, 0},
        {"iso", 0, std::nullopt},
        {"iso", 400, 400},
        {"iso", 799.9, 799},
        {"iso", 1e30, std::nullopt},
        {"aeExposureDivisor", 1, std::nullopt},
        {"aeExposureDivisor", 2, 2},
        {"aeExposureDivisor", 2.7, 2},
        {"aeExposureDivisor", 1.9, std::nullopt},
        {"isoCap", 0, std::nullopt},
        {"isoCap", 0.5, std::nullopt},
        {"isoCap", 1, 1},
        {"ispDigitalGain", -4, -4},
        {"ispDigitalGain", 1e30, std::nullopt},
        {"ispDigitalGain", -1e30, std::nullopt},
    };
    for (const auto& c : ints) {
        const auto r = fromParams({{c.key, c.value}});
        const std::string key = c.key;
        const auto actual = key == "iso"                 ? r.iso()
                            : key == "aeExposureDivisor" ? r.aeExposureDivisor()
                            : key == "isoCap"            ? r.isoCap()
                                                         : r.ispDigitalGain();
        EXPECT_EQ(actual, c.expected) << key << " " << c.value.dump();
    }

    EXPECT_TRUE(fromParams({{"saveToGallery", true}}).save());
    EXPECT_FALSE(fromParams({{"save", false}, {"saveToGallery", true}}).save());
    EXPECT_FALSE(fromParams({{"save", "true"}}).save());
    EXPECT_FALSE(fromParams({{"sound", false}}).sound());
    EXPECT_FALSE(fromParams({{"authToken", ""}}).authToken());
    EXPECT_EQ(fromParams({{"authToken", "  "}}).authToken(), "  ");
    EXPECT_EQ(fromParams({{"webhookUrl", ""}}).webhookUrl(), "");
    EXPECT_TRUE(fromParams({{"presend_thumbnail", true}}).presendThumbnail());
    EXPECT_FALSE(fromParams({{"presendThumbnail", true}}).presendThumbnail());
}

TEST(PhotoRequest, ScanFieldsCopiesAndCaptureRouting)
{
    json command = {{"zsl", true}, {"other", 1}, {"mfnr", true}};
    fromParams({{"zsl", false}, {"isoCap", 800}}).appendScanFields(command);
    EXPECT_EQ(command, (json{{"zsl", false}, {"isoCap", 800}, {"other", 1}, {"mfnr", true}}));

    struct RouteCase {
        json params;
        bool keepsExposure;
        bool keepsIso;
    };
    const RouteCase routes[] = {
        {{{"iso", 400}}, false, false},
        {{{"exposureTimeNs", 500}, {"iso", 400}}, true, true},
        {{{"exposureTimeNs", 500}, {"iso", 0.5}}, true, false},
    };
    for (const auto& c : routes) {
        const auto routed = fromParams(c.params).routedForCapture();
        EXPECT_EQ(routed.exposureTimeNs().has_value(), c.keepsExposure) << c.params.dump();
        EXPECT_EQ(routed.iso().has_value(), c.keepsIso) << c.params.dump();
    }
    const PhotoRequest manual("r", PhotoSize::low, std::nullopt, std::nullopt, PhotoCompression::none, false, true, 0.0,
                              400, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt);
    EXPECT_FALSE(manual.routedForCapture().exposureTimeNs());
    EXPECT_FALSE(manual.routedForCapture().iso());
    EXPECT_EQ(manual.routedForCapture().requestId(), "r");

    EXPECT_EQ(manual.withRequestId("").requestId().rfind("photo-", 0), 0u);
    const auto renamed = manual.withRequestId("next");
    EXPECT_EQ(renamed.requestId(), "next");
    EXPECT_EQ(renamed.size(), PhotoSize::low);
    EXPECT_EQ(renamed.iso(), 400);
}

} // namespace
} // namespace vorlen
