#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"

#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/platform/Log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorlen::live {
namespace {

using ::testing::ElementsAre;

// The camera glasses' driver against a host of its own, without the device manager.
class VorlenLiveHostTest : public ::testing::Test {
protected:
    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    std::shared_ptr<vorlen::testing::RecordingDriverHost> host =
        std::make_shared<vorlen::testing::RecordingDriverHost>();
    std::shared_ptr<VorlenLive> driver = std::make_shared<VorlenLive>(host);
};

// A packet is the header byte 0xF1, the sequence number and 40-byte frames.
TEST_F(VorlenLiveHostTest, Lc3FramesReachTheHostWithTheirSequence)
{
    std::vector<std::uint8_t> packet{0xF1, 0x07};
    for (int i = 0; i < 80; ++i)
        packet.push_back(static_cast<std::uint8_t>(i));
    driver->processLc3AudioPacket(packet);
    EXPECT_THAT(host->reports, ElementsAre("lc3 80/40 #7"));
    EXPECT_EQ(host->lc3, std::vector<std::uint8_t>(packet.begin() + 2, packet.end()));
}

// Only the driver the host calls active publishes its audio setup.
TEST_F(VorlenLiveHostTest, OnlyTheActiveDriverPublishesItsAudioSetup)
{
    driver->refreshAudioSetup("status", true);
    EXPECT_FALSE(log.contains("PAIRFLOW: audio_setup"));
    host->active = driver.get();
    driver->refreshAudioSetup("status", true);
    EXPECT_TRUE(log.contains("PAIRFLOW: audio_setup"));
}

// A driver kept alive past a reset of the shared pairing record goes on with the record it was made with.
TEST_F(VorlenLiveHostTest, ADriverOutlivingAPairingRecordResetKeepsItsRecord)
{
    const auto record = VorlenLivePairingStateStore::sharedHandle();
    VorlenLivePairingStateStore::resetSharedForTesting();
    driver->connectById("VORLEN_LIVE_A1");
    EXPECT_EQ(record->machine().deviceId, "VORLEN_LIVE_A1");
    EXPECT_NE(&VorlenLivePairingStateStore::shared(), record.get());
}

} // namespace
} // namespace vorlen::live
