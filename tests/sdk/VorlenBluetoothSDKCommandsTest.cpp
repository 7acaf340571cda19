#include "NetworkFixture.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using CommandsTest = NetworkFixture;

TEST_F(CommandsTest, CrashReportWaitsForItsAcknowledgementAndEndsOnDisconnect)
{
    auto accepted = crashReport("inc", "r1");
    ASSERT_EQ(net->sent("sendBesCrashReported"), 1u);
    EXPECT_EQ(net->last("sendBesCrashReported")->requestId, "r1");
    EXPECT_EQ(net->last("sendBesCrashReported")->args["incidentKey"], "inc");
    Bridge::sendTypedMessage("bes_crash_reported_ack", {{"incidentKey", "inc"}, {"reportId", "r9"}, {"ok", true}});
    loop.poll();
    EXPECT_FALSE(accepted->done) << "an acceptance of another report settles nothing";
    Bridge::sendTypedMessage("bes_crash_reported_ack", {{"incidentKey", "inc"}, {"reportId", "r1"}, {"ok", true}});
    loop.poll();
    EXPECT_TRUE(accepted->done && !accepted->code);

    auto refused = crashReport("inc", "r2");
    Bridge::sendTypedMessage("bes_crash_reported_ack",
                             {{"incidentKey", "inc"}, {"reportId", "r2"}, {"ok", false}, {"error", "busy"}});
    loop.poll();
    EXPECT_EQ(refused->code, "bes_crash_report_rejected");
    EXPECT_EQ(refused->message, "Glasses rejected bes_crash_reported for inc: busy");

    auto a = crashReport("inc", "r3");
    auto b = crashReport("other", "r4");
    ScriptedDriver::setConnected(false);
    loop.poll();
    EXPECT_EQ(a->code, "glasses_not_connected");
    EXPECT_EQ(a->message, "Glasses disconnected before acknowledging bes_crash_reported.");
    EXPECT_EQ(b->message, "Glasses disconnected before acknowledging bes_crash_reported.");

    const auto sentBefore = net->sent("sendBesCrashReported");
    auto offline = crashReport("inc", "r5");
    EXPECT_EQ(offline->code, "glasses_not_connected");
    EXPECT_EQ(offline->message, "Cannot report the BES crash because glasses are not connected.");
    EXPECT_EQ(net->sent("sendBesCrashReported"), sentBefore) << "nothing is sent to disconnected glasses";
}

TEST_F(CommandsTest, CrashReportTimesOutAfterTenSecondsAndClosingLeavesItWaiting)
{
    auto waiting = crashReport("inc", "r1");
    // Closing the kit settles only the Wi-Fi requests; this one still ends by its own time-out.
    sdk->invalidate();
    loop.poll();
    loop.advance(9999ms);
    EXPECT_FALSE(waiting->done);
    loop.advance(1ms);
    loop.poll();
    EXPECT_EQ(waiting->code, "request_timeout");
    EXPECT_EQ(waiting->message, "bes_crash_reported for inc timed out waiting for glasses response.");
}

TEST_F(CommandsTest, CrashReportSendFailuresReachTheCallerAtOnce)
{
    net->failures["sendBesCrashReported"] =
        std::make_exception_ptr(BluetoothSdkError("ble_write_failed", "queue full", std::nullopt));
    auto queued = crashReport("inc", "r1");
    EXPECT_EQ(queued->code, "ble_write_failed");
    net->failures.clear();

    DeviceManager::shared()->setSgc(nullptr);
    auto noDriver = crashReport("inc", "r2");
    EXPECT_EQ(noDriver->code, "glasses_not_connected");
    EXPECT_EQ(noDriver->message, "Cannot report the BES crash because glasses are not connected.");

    // A later acknowledgement finds no waiter left behind by either failure.
    DeviceManager::shared()->setSgc(net);
    auto fresh = crashReport("inc", "r3");
    Bridge::sendTypedMessage("bes_crash_reported_ack", {{"incidentKey", "inc"}, {"ok", false}});
    loop.poll();
    EXPECT_EQ(fresh->message, "Glasses rejected bes_crash_reported for inc: unknown_error");
}

TEST_F(CommandsTest, ShutdownRebootAndIncidentReachTheDriver)
{
    sdk->sendShutdown();
    sdk->sendReboot();
    sdk->sendIncidentId("incident-1", std::string("https://api.example"));
    EXPECT_TRUE(net->called("sendShutdown()"));
    EXPECT_TRUE(net->called("sendReboot()"));
    EXPECT_TRUE(net->called("sendIncidentId(incident-1,https://api.example)"));

    DeviceManager::shared()->setSgc(nullptr);
    try {
        sdk->sendIncidentId("incident-2", std::nullopt);
        FAIL() << "expected glasses_not_connected";
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "glasses_not_connected");
        EXPECT_EQ(e.message(), "Cannot request incident logs because glasses are not connected.");
    }
    // Without a driver these two only log.
    EXPECT_NO_THROW(sdk->sendShutdown());
    EXPECT_NO_THROW(sdk->sendReboot());
}

} // namespace
