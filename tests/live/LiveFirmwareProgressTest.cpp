/*
 * Feeds the firmware progress reporter with messages as the glasses send them and checks the
 * events that reach the host. Messages come in three forms: a full status, an older progress form
 * and raw BES replies. The full status fills a cache of session, steps and sequence, from which
 * BES replies take their place in the whole update; the older form goes past it. The tests also
 * watch a heartbeat lease, taken while a BES install runs and released when it ends. Cache and
 * last percentage carry over between messages, so their order within a test matters.
 */
#include "vorlen/live/firmware/LiveFirmwareProgress.hpp"

#include "support//BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace vorlen::live {
namespace {

using nlohmann::json;
using Sequence = std::optional<std::vector<std::string>>;

class LiveFirmwareProgressTest : public ::testing::Test {
protected:
    // The "ota_status" events sent since the last call, without their "type".
    std::vector<json> take()
    {
        auto out = bridge.all("ota_status");
        // With the type gone, a test can compare the whole event and so notices an extra field as
        // well as a missing one.
        for (auto& event : out)
            event.erase("type");
        // The next call starts from an empty recorder, which is why some tests call take() just to
        // discard the event of a setup message.
        bridge.clear();
        return out;
    }

    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    vorlen::testing::BridgeRecorder bridge;
    // Keeps the lease calls in order: true takes the lease, false releases it, and an empty list
    // means that no call was made.
    struct Leases : LiveFirmwareProgress::Hooks {
        void leaseHeartbeatToBesOta(bool running) override { seen.push_back(running); }
        std::vector<bool> seen;
    } heartbeat;
    // An alias for the recorded list, so clearing it here clears what the hook appends to. It has
    // to be declared after heartbeat.
    std::vector<bool>& leases = heartbeat.seen;
    // The progress reports send nothing to the glasses.
    struct Silent : LiveMessagePort {
        bool sendJson(const json&, bool, bool, bool) override { return false; }
        bool sendRawQ417Command(const json&, bool) override { return false; }
        void removeQueuedWrites() override {}
        void processReceivedData(std::span<const std::uint8_t>) override {}
        std::int64_t wireSessionGeneration() const override { return 0; }
    } channel;
    // Built from heartbeat and channel, so it has to stay below them: members are built in the
    // order of declaration and destroyed in reverse.
    LiveFirmwareProgress progress{heartbeat, channel, HostEvents::kit()};
};

TEST(LiveFirmwareProgressPercentTest, ABesInstallCountsForItsShareOfTheUpdate)
{
    struct Case {
        std::int64_t progress;
        Sequence sequence;
        std::int64_t overall;
    };
    // With apk, mtk and bes the install covers the second half: 50 + 33 / 2 gives 66, rounded
    // down. With apk and bes it starts at 20 and covers 80, so 50 gives 20 + 40 = 60. A negative
    // progress is not raised to 0 first: -10 gives 20 - 8 = 12. With a sequence the result is held
    // to 100, while without one the figure passes through untouched, as 150 does.
    const std::vector<Case> cases = {
        {50, {{"apk", "mtk", "bes"}}, 75},
        {33, {{"apk", "mtk", "bes"}}, 66},
        {50, {{"apk", "bes"}}, 60},
        {50, {{"mtk", "bes"}}, 70},
        {37, {{"bes"}}, 37},
        {150, {{"bes"}}, 100},
        {150, std::nullopt, 150},
        {150, {{}}, 150},
        {-10, {{"apk", "bes"}}, 12},
        // Far outside any percentage: the result stays in range and nothing overflows.
        {INT64_MAX, {{"apk"}}, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveFirmwareProgress::computeBesOverallPercent(c.progress, c.sequence), c.overall)
            << c.progress << " with " << (c.sequence ? json(*c.sequence).dump() : "none");
}

TEST_F(LiveFirmwareProgressTest, AStatusReportReachesTheHostAsRead)
{
    // There is no glasses_time_ms here although the messages carry 0 or -5: a time that is not
    // positive is left out of the event.
    const json expected = {{"session_id", "s1"},    {"total_steps", 3},    {"current_step", 2},
                           {"step_type", "bes"},    {"phase", "install"},  {"step_percent", 40},
                           {"overall_percent", 70}, {"status", "running"}, {"error_message", ""},
                           {"bytes_downloaded", 0}};
    // Short keys, long keys, and both (the short one wins); a number given as text counts as absent.
    const json shortKeys = {{"sid", "s1"},
                            {"ts", 3},
                            {"cs", 2},
                            {"st", "bes"},
                            {"phase", "install"},
                            {"sp", 40},
                            {"op", 70},
                            {"status", "running"},
                            {"err", ""},
                            {"glasses_time_ms", 0},
                            {"bytes_downloaded", 0}};
    // Fractions are cut off, so 0.7 bytes count as 0.
    const json longKeys = {{"session_id", "s1"},    {"total_steps", 3},       {"current_step", 2},
                           {"step_type", "bes"},    {"phase", "install"},     {"step_percent", 40},
                           {"overall_percent", 70}, {"status", "running"},    {"error_message", ""},
                           {"glasses_time_ms", -5}, {"bytes_downloaded", 0.7}};
    // The text in ts drops out and total_steps supplies the 3. The other long keys lose to the
    // short ones, and err wins although it is empty: an empty string counts as given.
    auto both = shortKeys;
    both.update(
        {{"session_id", "other"}, {"ts", "9"}, {"total_steps", 3}, {"current_step", 7}, {"error_message", "x"}});
    for (const auto& message : {shortKeys, longKeys, both})
        progress.handleOtaStatus(message);
    EXPECT_EQ(take(), std::vector<json>(3, expected));
    EXPECT_TRUE(log.contains("LIVE: 📱 OTA status - step 2/3 install running 70%"));

    // All other fields fall back to defaults. The error message has none and is left out, unlike
    // the empty one given above. A positive time is passed on without its fraction.
    progress.handleOtaStatus({{"glasses_time_ms", 1700000000123.9}, {"bytes_downloaded", 4096}});
    EXPECT_EQ(take(), (std::vector<json>{{{"session_id", ""},
                                          {"total_steps", 0},
                                          {"current_step", 0},
                                          {"step_type", "apk"},
                                          {"phase", "download"},
                                          {"step_percent", 0},
                                          {"overall_percent", 0},
                                          {"status", "idle"},
                                          {"glasses_time_ms", 1700000000123},
                                          {"bytes_downloaded", 4096}}}));
}

TEST_F(LiveFirmwareProgressTest, TheOlderProgressFormIsOneStepOfItsOwn)
{
    // Fills the cache with a session and three steps, so that the events below would show it if
    // the older form read from it.
    progress.handleOtaStatus({{"sid", "s1"}, {"ts", 3}, {"cs", 2}});
    take();
    // FINISHED is reported as complete, and the single progress figure serves as both the step and
    // the overall percentage.
    progress.handleOtaProgress(
        {{"stage", "install"}, {"status", "FINISHED"}, {"progress", 100}, {"current_update", "bes"}});
    // The stage verify is reported as download, and without current_update the step type is apk.
    progress.handleOtaProgress({{"stage", "verify"}, {"status", "failed"}, {"progress", 12}, {"error_message", "e"}});
    const auto events = take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (json{{"session_id", ""},
                               {"total_steps", 1},
                               {"current_step", 1},
                               {"step_type", "bes"},
                               {"phase", "install"},
                               {"step_percent", 100},
                               {"overall_percent", 100},
                               {"status", "complete"}}));
    EXPECT_EQ(events[1]["phase"], "download");
    EXPECT_EQ(events[1]["status"], "in_progress");
    EXPECT_EQ(events[1]["step_type"], "apk");
    EXPECT_EQ(events[1]["error_message"], "e");
    EXPECT_TRUE(log.contains("LIVE: 📱 Legacy ota_progress → ota_status: install FINISHED 100%"));
    // Only the BES install touches the lease: the finished one releases it.
    EXPECT_EQ(leases, std::vector<bool>{false});

    // The cache of the running update is not touched.
    progress.handleBesOtaProgress({{"type", "progress"}, {"progress", 10}});
    EXPECT_EQ(take().at(0)["session_id"], "s1");
}

TEST_F(LiveFirmwareProgressTest, TheBesInstallHoldsTheHeartbeatUntilItsFinalState)
{
    struct Case {
        json message;
        std::vector<bool> leases;
    };
    // Step, phase and status are compared without regard to case. During a BES install a status
    // that is not final takes the lease, even idle. Another phase or step makes no call at all, so
    // it neither takes the lease nor releases one already held.
    const std::vector<Case> cases = {
        {{{"st", "BES"}, {"phase", "Install"}, {"status", "Downloading"}}, {true}},
        {{{"st", "bes"}, {"phase", "install"}, {"status", "idle"}}, {true}},
        {{{"st", "bes"}, {"phase", "install"}, {"status", "STEP_COMPLETE"}}, {false}},
        {{{"st", "bes"}, {"phase", "INSTALL"}, {"status", "Success"}}, {false}},
        {{{"st", "bes"}, {"phase", "install"}, {"status", "finished"}}, {false}},
        {{{"st", "bes"}, {"phase", "install"}, {"status", "failed"}}, {false}},
        {{{"st", "bes"}, {"phase", "install"}, {"status", "complete"}}, {false}},
        {{{"st", "bes"}, {"phase", "download"}, {"status", "in_progress"}}, {}},
        {{{"st", "mtk"}, {"phase", "install"}, {"status", "in_progress"}}, {}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the list holds the calls of one message. The reporter
        // itself keeps its state from case to case.
        leases.clear();
        progress.handleOtaStatus(c.message);
        EXPECT_EQ(leases, c.leases) << c.message.dump();
    }
}

TEST_F(LiveFirmwareProgressTest, BesRepliesReportUnderTheCachedUpdate)
{
    // Gives the replies below their session, step count and sequence. With all three parts in the
    // sequence, the overall figure is 50 + step / 2, rounded down: 45 gives 72.
    progress.handleOtaStatus({{"sid", "u1"}, {"ts", 3}, {"cs", 3}, {"sq", {"apk", "mtk", "bes"}}});
    take();
    leases.clear();
    struct Case {
        json body;
        std::optional<json> event; // the fields that differ from a running report; nothing: no event
        bool lease;
    };
    const json running = {{"session_id", "u1"}, {"total_steps", 3},   {"current_step", 3},
                          {"step_type", "bes"}, {"phase", "install"}, {"status", "in_progress"}};
    // Percentages go to the nearest 5: 47 to 45, 48 to 50, 51 to 50. A running install at 98 shows
    // 95, though, and 100 comes with success. Success reports 100 whatever progress it carries,
    // and a second one is sent again. A failure keeps its rounded figure, 33 to 35, or has 0 when
    // the progress is not a number. The cases share one reporter and depend on their order: 51 is
    // silent because 48 had just reported 50.
    const std::vector<Case> cases = {
        {{{"type", "progress"}, {"progress", 47}}, json{{"step_percent", 45}, {"overall_percent", 72}}, true},
        {{{"type", "progress"}, {"progress", 48}}, json{{"step_percent", 50}, {"overall_percent", 75}}, true},
        {{{"type", "progress"}, {"progress", 51}}, std::nullopt, true}, // still 50: reported once
        {{{"type", "progress"}, {"progress", 98}}, json{{"step_percent", 95}, {"overall_percent", 97}}, true},
        {{{"type", "success"}, {"progress", 98}},
         json{{"step_percent", 100}, {"overall_percent", 100}, {"status", "step_complete"}},
         false},
        {{{"type", "success"}},
         json{{"step_percent", 100}, {"overall_percent", 100}, {"status", "step_complete"}},
         false},
        {{{"type", "fail"}, {"progress", 33}},
         json{{"step_percent", 35},
              {"overall_percent", 67},
              {"status", "failed"},
              {"error_message", "BES update failed"}},
         false},
        {{{"type", "error"}, {"progress", "x"}, {"message", "flash"}},
         json{{"step_percent", 0}, {"overall_percent", 50}, {"status", "failed"}, {"error_message", "flash"}},
         false},
    };
    for (const auto& c : cases) {
        leases.clear();
        progress.handleBesOtaProgress(c.body);
        auto expected = running;
        if (c.event)
            expected.update(*c.event);
        EXPECT_EQ(take(), c.event ? std::vector<json>{expected} : std::vector<json>{}) << c.body.dump();
        // A reply that sends no event still takes the lease, so a repeated percentage does not let
        // the heartbeat go during the install.
        EXPECT_EQ(leases, std::vector<bool>{c.lease}) << c.body.dump();
    }
    EXPECT_TRUE(log.contains("LIVE: 📱 BES OTA progress via sr_adota - type: progress, raw: 47%, rounded: 45%, "
                             "display: 45%"));

    // Without an "ota_status" first, the report stands alone: one step of one, no session, no sequence.
    progress.resetOtaCache();
    // With the sequence gone there is no share to work out, so step and overall are both 20.
    progress.handleBesOtaProgress({{"type", "progress"}, {"progress", 20}});
    EXPECT_EQ(take(), (std::vector<json>{{{"session_id", ""},
                                          {"total_steps", 1},
                                          {"current_step", 1},
                                          {"step_type", "bes"},
                                          {"phase", "install"},
                                          {"step_percent", 20},
                                          {"overall_percent", 20},
                                          {"status", "in_progress"}}}));
}

TEST_F(LiveFirmwareProgressTest, ANewSessionClearsTheCacheAndAnEmptyOneNever)
{
    // Gives the last event of one BES reply, or null when the reporter held back a repeated
    // percentage.
    const auto besReport = [&](std::int64_t percent) {
        progress.handleBesOtaProgress({{"type", "progress"}, {"progress", percent}});
        auto events = take();
        return events.empty() ? json() : events.back();
    };
    // Discards the event of the status message itself, so that besReport sees the BES events
    // alone.
    const auto status = [&](const json& message) {
        progress.handleOtaStatus(message);
        take();
    };
    status({{"sid", "a"}, {"ts", 2}, {"cs", 2}, {"sq", {"apk", "bes"}}});
    // With apk ahead of bes, 50 gives 20 + 40 = 60. The same sequence turns the later 55 into 20 +
    // 44 = 64 and 60 into 20 + 48 = 68.
    EXPECT_EQ(besReport(50)["overall_percent"], 60);

    // The same session without a sequence, or with an empty one, keeps the sequence; the last percentage stays.
    status({{"sid", "a"}, {"ts", 2}, {"cs", 2}, {"sq", json::array()}});
    // Null because 50 was the last figure sent. Had the status cleared the cache, the event would
    // come a second time.
    EXPECT_TRUE(besReport(50).is_null());
    status({{"sid", "a"}, {"ts", 2}, {"cs", 2}});
    EXPECT_EQ(besReport(55)["overall_percent"], 64);

    // An empty session id never clears the cache, but is what the next report carries.
    status({{"sid", ""}, {"ts", 4}, {"cs", 3}});
    const auto unnamed = besReport(60);
    EXPECT_EQ(unnamed["session_id"], "");
    EXPECT_EQ(unnamed["total_steps"], 4);
    // 68 and not 60: the sequence of session a is still in use, although the session id and the
    // step count have been replaced.
    EXPECT_EQ(unnamed["overall_percent"], 68);

    // Another session: the sequence and the last percentage go, so the same percentage is reported again.
    status({{"sid", "b"}, {"ts", 1}, {"cs", 1}});
    const auto next = besReport(60);
    EXPECT_EQ(next["session_id"], "b");
    // Session b brought no sequence, so the overall figure is the step's own 60. Had the old
    // sequence stayed, it would be 68.
    EXPECT_EQ(next["overall_percent"], 60);
}

} // namespace
} // namespace vorlen::live
