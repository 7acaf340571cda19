#include "SdkRequestFixture.hpp"

#include "vorlen/manager/DomainError.hpp"
#include "vorlen/types/MicPcmEvent.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using json = nlohmann::json;

namespace {

class Mic : public SdkRequestFixture {
protected:
    json stored(const std::string& key) { return DeviceStore::shared().get("bluetooth", key).value_or(json("absent")); }
    // The glasses answer every volume request with `reply`.
    void answerVolume(json reply)
    {
        driver->onVolume = [reply](FakeLiveDriver::VolumeCompletion done) { done(reply, nullptr); };
    }
};

} // namespace

TEST_F(Mic, MicStateWritesThePreferenceOnlyWhenEnablingAndDisablingClearsEveryFlag)
{
    struct Case {
        bool enabled, useGlassesMic, sendTranscript, sendLc3;
        const char* preferred;
        bool pcm, transcript, lc3;
    };
    const Case cases[] = {
        {true, true, false, true, "glasses", true, false, true},
        {true, false, true, false, "phone", true, true, false},
        {false, true, true, true, "phone", false, false, false}, // the preference stays as it was
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred);
        sdk->setMicState(c.enabled, c.useGlassesMic, c.sendTranscript, c.sendLc3);
        EXPECT_EQ(stored("preferred_mic"), c.preferred);
        EXPECT_EQ(stored("should_send_pcm"), c.pcm);
        EXPECT_EQ(stored("should_send_transcript"), c.transcript);
        EXPECT_EQ(stored("should_send_lc3"), c.lc3);
    }

    sdk->setMicState(true, true, true, true);
    sdk->setPreferredMic(MicPreference::bluetooth);
    EXPECT_EQ(stored("preferred_mic"), "bluetooth");
    EXPECT_EQ(stored("should_send_pcm"), true) << "the preference alone touches no delivery flag";
}

TEST_F(Mic, MediaVolumeChecksTheLevelBeforeSending)
{
    answerVolume({{"statusCode", 0}});
    for (std::int64_t level : {0, 15}) {
        auto ok = start<GlassesMediaVolumeSetResult>(
            [this, level] { return sdk->setGlassesMediaVolume(level, asio::use_awaitable); });
        loop.poll();
        ASSERT_TRUE(ok->value) << level;
        EXPECT_EQ(ok->value->statusCode, 0);
        EXPECT_TRUE(driver->called("setGlassesMediaVolume(" + std::to_string(level) + ")"));
    }
    for (std::int64_t level : {-1, 16}) {
        auto refused = start<GlassesMediaVolumeSetResult>(
            [this, level] { return sdk->setGlassesMediaVolume(level, asio::use_awaitable); });
        loop.poll();
        EXPECT_EQ(refused->code, "invalid_volume_level") << level;
        EXPECT_EQ(refused->message, "Glasses media volume must be between 0 and 15.");
    }
    EXPECT_EQ(driver->count("setGlassesMediaVolume"), 2u);
}

TEST_F(Mic, MediaVolumeReadsTheReplyAndPassesPlatformErrorsThrough)
{
    answerVolume({{"statusCode", 0}, {"extra", "kept"}});
    auto noLevel =
        start<GlassesMediaVolumeGetResult>([this] { return sdk->getGlassesMediaVolume(asio::use_awaitable); });
    loop.poll();
    ASSERT_TRUE(noLevel->value);
    EXPECT_FALSE(noLevel->value->level);
    EXPECT_EQ(noLevel->value->values["extra"], "kept");

    answerVolume({{"level", 7}});
    auto level = start<GlassesMediaVolumeGetResult>([this] { return sdk->getGlassesMediaVolume(asio::use_awaitable); });
    loop.poll();
    ASSERT_TRUE(level->value);
    EXPECT_EQ(level->value->level, 7);

    driver->onVolume = [](FakeLiveDriver::VolumeCompletion done) {
        done(json::object(), std::make_exception_ptr(DomainError("VorlenLive", -1003, "glasses_volume_busy")));
    };
    auto busy = start<GlassesMediaVolumeGetResult>([this] { return sdk->getGlassesMediaVolume(asio::use_awaitable); });
    loop.poll();
    ASSERT_TRUE(busy->otherError);
    try {
        std::rethrow_exception(busy->otherError);
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "VorlenLive");
        EXPECT_EQ(e.code(), -1003);
    }

    DeviceManager::shared()->setSgc(nullptr); // no camera glasses
    auto none =
        start<GlassesMediaVolumeSetResult>([this] { return sdk->setGlassesMediaVolume(3, asio::use_awaitable); });
    loop.poll();
    ASSERT_TRUE(none->otherError);
    try {
        std::rethrow_exception(none->otherError);
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "DeviceManager");
        EXPECT_EQ(e.code(), 100);
        EXPECT_STREQ(e.what(), "unsupported_device");
    }
}
