/*
 * Checks how a scheduler turns view model changes into area snapshots, on a loop whose time the
 * tests advance themselves. A change goes from objectWillChange to the scheduler, which later
 * calls one callback to build an area and another to deliver the built areas together. Microphone
 * counts are paced by the frame, while the other changes tested go out on the loop's next turn.
 */
#include "ui/SnapshotScheduler.hpp"

#include "app/AppTestSupport.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

GlassesRuntimeState connectedGlasses()
{
    ConnectedGlassesInfo info;
    info.deviceModel = DeviceModel::g2;
    return GlassesRuntimeState(
        GlassesRuntimeState::Connected{GlassesBatteryState{false, 50}, GlassesConnectionState::connected, info,
                                       FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt},
                                       HotspotStatus::disabled(), true, SignalState{}, false, WifiStatus{}});
}

MicPcmEvent micBlock()
{
    return MicPcmEvent(MessageDictionary{{"pcm", MessageDictionary::binary(std::vector<std::uint8_t>(320, 1))}});
}

// The view model over the fake kit, followed by a scheduler that counts what it rebuilds, area by area, and keeps
// what it delivers.
class SnapshotSchedulerTest : public ::testing::Test {
protected:
    static constexpr Clock::duration frame = 16ms;

    TestLoop loop;
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<testing::FakeExampleSdk> sdk = std::make_shared<testing::FakeExampleSdk>();
    std::shared_ptr<BluetoothViewModel> vm;
    std::shared_ptr<SnapshotScheduler> scheduler;
    std::map<StateArea, int> builds;
    std::vector<AreaSnapshots> deliveries;

    void SetUp() override
    {
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
        vm = BluetoothViewModel::create(std::move(env));
        scheduler = SnapshotScheduler::create(
            loop.runtime(), frame,
            [this](StateArea area) {
                // An area gets a key only once it is built, so comparing the whole map also proves
                // that no other area was built.
                ++builds[area];
                return areaSnapshot(*vm, area);
            },
            [this](AreaSnapshots snapshots) { deliveries.push_back(std::move(snapshots)); });
        // Connected after the scheduler exists, since the slot uses it on the first change.
        vm->objectWillChange.connect([this](const StateChange& change) { scheduler->changed(change); });
        loop.poll();
    }

    // The callbacks write to builds and deliveries, which are destroyed before the scheduler, so
    // it is stopped while they still exist.
    void TearDown() override { scheduler->stop(); }

    // Connected glasses with the microphone recording, and nothing counted yet.
    void recording()
    {
        sdk->glassesState = connectedGlasses();
        vm->didUpdateGlasses(connectedGlasses());
        vm->toggleMic();
        ASSERT_TRUE(vm->micRecording.get());
        // A whole frame lets the set-up's own changes go out before the records are cleared, and
        // leaves the next paced change free to go at once.
        loop.advance(frame);
        builds.clear();
        deliveries.clear();
    }

    qlonglong lastShownFrames() const
    {
        // Newest first, skipping deliveries without the system area; -1 means none carried it,
        // which a count of 0 cannot be mistaken for.
        for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it)
            if (auto system = it->find(StateArea::system); system != it->end())
                return system->second.value("pcmFrames").toLongLong();
        return -1;
    }
};

TEST_F(SnapshotSchedulerTest, AMicrophoneTickRebuildsTheSystemAreaAlone)
{
    recording();
    vm->didReceiveMicPcm(micBlock());
    loop.advance(frame);

    EXPECT_EQ(builds, (std::map<StateArea, int>{{StateArea::system, 1}}));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(lastShownFrames(), 1);
}

TEST_F(SnapshotSchedulerTest, PacedValuesArriveAtMostOnceAFrameAndTheLatestAlwaysArrives)
{
    recording();
    // A block every millisecond for a tenth of a second, far faster than the screen draws.
    for (int i = 0; i < 100; ++i) {
        vm->didReceiveMicPcm(micBlock());
        loop.advance(1ms);
    }
    loop.advance(frame);

    // Integer division gives 100 / 16 = 6, so 6 to 8 builds pass, with room for the first one sent
    // at once and the last one after the loop.
    EXPECT_LE(builds[StateArea::system], 100 / 16 + 2);
    EXPECT_GE(builds[StateArea::system], 100 / 16);
    EXPECT_EQ(lastShownFrames(), 100) << "the last count reaches the screens";
    EXPECT_EQ(builds.size(), 1u) << "no other area was rebuilt";
}

TEST_F(SnapshotSchedulerTest, OtherChangesArriveOnTheNextTurnOnceForAllChangesInBetween)
{
    recording();
    vm->didReceiveMicPcm(micBlock());
    loop.poll(); // the first paced change after a quiet frame goes out at once
    ASSERT_EQ(lastShownFrames(), 1);
    builds.clear();
    deliveries.clear();

    vm->didReceiveMicPcm(micBlock()); // in the same frame: waits for the next one
    vm->lastAction = "Requested: Scan";
    vm->rawJsonExpanded = true;
    vm->rawJsonExpanded = false;
    loop.poll(); // no time passes

    ASSERT_EQ(deliveries.size(), 1u);
    // The system area is missing because its second block still waits for the frame; the two
    // console changes share one build, which sees the final false.
    EXPECT_EQ(builds, (std::map<StateArea, int>{{StateArea::shared, 1}, {StateArea::console, 1}}));
    EXPECT_EQ(deliveries[0].at(StateArea::shared).value("lastAction").toString(), "Requested: Scan");
    EXPECT_FALSE(deliveries[0].at(StateArea::console).value("rawJsonExpanded").toBool());

    // An immediate change of the paced area carries the paced values along; the frame then has nothing left.
    vm->micPlaybackHint = std::string("hint");
    loop.poll();
    EXPECT_EQ(lastShownFrames(), 2);
    loop.advance(frame);
    EXPECT_EQ(builds[StateArea::system], 1);
}

TEST_F(SnapshotSchedulerTest, AStoppedSchedulerBuildsNothing)
{
    recording();
    vm->didReceiveMicPcm(micBlock());
    vm->lastAction = "Requested: Scan";
    // One paced and one immediate change are pending here, and stopping must drop both.
    scheduler->stop();
    loop.advance(frame);
    // The signal is still connected, so this change reaches a scheduler that has already stopped.
    vm->lastAction = "Requested: Pair";
    loop.advance(frame);
    EXPECT_TRUE(builds.empty());
    EXPECT_TRUE(deliveries.empty());
}

} // namespace
} // namespace vorlen::example
