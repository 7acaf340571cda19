/*
 * Sends named JSON events through the Bridge and checks what the kit's delegate receives: a typed
 * event, a raw one, a log line, an audio block, a failure or nothing. Most sends happen on the
 * main loop, where delivery is done before the send returns, so the tests read the recording
 * delegate straight afterwards. The later tests put a driver into the shared device manager and
 * let the delegate disconnect, connect or release the kit from inside a callback, then run the
 * loop to see in which order the work finishes.
 */
#include "VorlenBluetoothSDKFixture.hpp"
#include "manager/FakeDriver.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

using namespace vorlen;
using namespace vorlen::testing;
using nlohmann::json;

namespace {

class EventDispatch : public FacadeTest {
protected:
    // The kit is made in the constructor because ReentrantHost's constructor, which runs after
    // this one, already uses sdk.
    EventDispatch() { makeKit(); }

    // Sends the event on the main loop: the facade's sink runs within the call.
    void send(const std::string& name, json body = json::object())
    {
        // Calls and events are emptied before the message goes out, so a test sees what its latest
        // send caused. Logs and failures are left alone and add up, which is why the log test can
        // count three lines after three sends.
        delegate->calls.clear();
        delegate->events.clear();
        Bridge::sendTypedMessage(name, std::move(body));
    }
};

struct NameCase {
    const char* name;
    const char* call;
};

class EventNames : public EventDispatch, public ::testing::WithParamInterface<NameCase> {};

} // namespace

TEST_P(EventNames, EachNameReachesTheDelegateAsItsCase)
{
    // One body serves every name, so the cases differ by the name alone. ElementsAre with one
    // entry also rules out a second call for the same event.
    send(GetParam().name, json{{"requestId", "r1"}, {"status", "ok"}});
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre(GetParam().call)) << GetParam().name;
}

// Names without a typed case come through as raw events under their own name. media_success and
// media_error share one case, and Button_Press ends up raw because the lookup minds letter case.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNames,
    ::testing::Values(
        NameCase{"button_press", "event:buttonPress"}, NameCase{"touch_event", "event:touch"},
        NameCase{"mic_health", "event:micHealth"}, NameCase{"local_transcription", "event:localTranscription"},
        NameCase{"voice_activity_detection_status", "event:voiceActivityDetectionStatus"},
        NameCase{"speaking_status", "event:speakingStatus"}, NameCase{"hotspot_status_change", "event:hotspotStatus"},
        NameCase{"wifi_status_change", "event:wifiStatus"},
        NameCase{"wifi_forget_result", "event:raw:wifi_forget_result"},
        NameCase{"saved_wifi_networks", "event:raw:saved_wifi_networks"},
        NameCase{"glasses_session_changed", "event:raw:glasses_session_changed"},
        NameCase{"wifi_scan_result", "event:raw:wifi_scan_result"}, NameCase{"hotspot_error", "event:hotspotError"},
        NameCase{"gallery_status", "event:raw:gallery_status"}, NameCase{"pairing_info", "event:raw:pairing_info"},
        NameCase{"pairing_state_changed", "event:raw:pairing_state_changed"},
        NameCase{"audio_setup_changed", "event:raw:audio_setup_changed"},
        NameCase{"entering_pairing_mode", "event:raw:entering_pairing_mode"},
        NameCase{"pairing_mode_ended", "event:raw:pairing_mode_ended"},
        NameCase{"owner_replaced", "event:raw:owner_replaced"}, NameCase{"photo_response", "event:photoResponse"},
        NameCase{"photo_status", "event:photoStatus"}, NameCase{"camera_status", "event:cameraStatus"},
        NameCase{"video_recording_status", "event:videoRecordingStatus"},
        NameCase{"media_success", "event:mediaUpload"}, NameCase{"media_error", "event:mediaUpload"},
        NameCase{"rgb_led_control_response", "event:rgbLedControlResponse"},
        NameCase{"stream_status", "event:streamStatus"}, NameCase{"keep_alive_ack", "event:keepAliveAck"},
        NameCase{"ota_start_ack", "event:otaStartAck"}, NameCase{"ota_status", "event:otaStatus"},
        NameCase{"bes_crash_detected", "event:besCrashDetected"}, NameCase{"settings_ack", "event:settingsAck"},
        NameCase{"version_info", "event:versionInfo"}, NameCase{"compatible_glasses_search_stop", "stop:completed"},
        NameCase{"pair_failure", "fail:pair_failure"}, NameCase{"battery_status", "event:raw:battery_status"},
        NameCase{"Button_Press", "event:raw:Button_Press"}));

TEST_F(EventDispatch, KitOwnEventsNeverReachTheDelegate)
{
    for (const char* name : {"stream_control_ready", "wifi_protocol_session_ready", "bes_crash_reported_ack"}) {
        send(name, json{{"sid", "s1"}, {"streamControlVersion", 1}, {"incidentKey", "k"}});
        EXPECT_TRUE(delegate->calls.empty()) << name;
    }
}

TEST_F(EventDispatch, RawEventsCarryTheBodyUnchangedExceptGalleryStatus)
{
    json body{{"level", 80}, {"charging", true}};
    // send takes the body by value, so this copy stays without the type key until it is added
    // below for the comparison.
    send("battery_status", body);
    ASSERT_EQ(delegate->events.size(), 1u);
    body["type"] = "battery_status"; // the bridge names every body it sends
    EXPECT_EQ(delegate->events[0].get<RawEvent>()->values.get(), body);

    send("gallery_status", json{{"photos", 3}});
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_EQ(delegate->events[0].get<RawEvent>()->values.get(), (json{{"photos", 3}, {"type", "gallery_status"}}));
}

TEST_F(EventDispatch, LogLinesUseTheMessageOrTheDictionaryText)
{
    send("log", json{{"message", "hello"}});
    // A message that is not a string is not used as the line; the text of the whole dictionary is,
    // and so the 42 is still found in it.
    send("log", json{{"message", 42}});
    send("log", json::object());
    ASSERT_EQ(delegate->logs.size(), 3u);
    EXPECT_EQ(delegate->logs[0], "hello");
    EXPECT_NE(delegate->logs[1], "hello");
    EXPECT_NE(delegate->logs[1].find("42"), std::string::npos);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(EventDispatch, MicrophoneBlocksWithoutBytesAreDropped)
{
    send("mic_pcm", json{{"pcm", json::binary({})}});
    send("mic_lc3", json::object());
    EXPECT_TRUE(delegate->calls.empty());
    send("mic_pcm", json{{"pcm", json::binary({1, 2, 3, 4})}});
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("pcm"));
    send("mic_lc3", json{{"lc3", json::binary({1, 2})}});
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("lc3"));
}

TEST_F(EventDispatch, ButtonPressWithoutKeysHasEmptyFields)
{
    send("button_press");
    ASSERT_EQ(delegate->events.size(), 1u);
    const auto* press = delegate->events[0].get<ButtonPressEvent>();
    ASSERT_TRUE(press);
    EXPECT_EQ(press->buttonId, "");
    EXPECT_EQ(press->pressType, "");
    EXPECT_FALSE(press->timestamp);
}

TEST_F(EventDispatch, PairFailureCarriesMessageAndFailureCode)
{
    send("pair_failure", json{{"error", "bond lost"}, {"code", "bond_rejected"}});
    send("pair_failure", json{{"error", "timeout"}});
    ASSERT_EQ(delegate->failures.size(), 2u);
    // The body's code becomes the failure code, while code() keeps the event's name; without that
    // key the failure code is empty.
    EXPECT_EQ(delegate->failures[0].code(), "pair_failure");
    EXPECT_EQ(delegate->failures[0].message(), "bond lost");
    EXPECT_EQ(delegate->failures[0].failureCode(), "bond_rejected");
    EXPECT_FALSE(delegate->failures[1].failureCode());
}

TEST_F(EventDispatch, StreamStatusRevisionsPassOnlyThroughAReadySession)
{
    // Revision 5 of session s1 is dropped until a ready message with version 1 has arrived. After
    // that 5 passes, 4 is dropped and 5 passes again, so a repeat of the latest revision still
    // counts as current.
    const json status{{"streamId", "st"}, {"status", "streaming"}, {"sid", "s1"}, {"revision", 5}};
    send("stream_status", json{{"streamId", "st"}, {"status", "streaming"}});
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("event:streamStatus")) << "no revision always passes";
    send("stream_status", status);
    EXPECT_TRUE(delegate->calls.empty()) << "no session yet";
    send("stream_control_ready", json{{"sid", "s1"}, {"streamControlVersion", 2}});
    send("stream_status", status);
    EXPECT_TRUE(delegate->calls.empty()) << "version 2 is not spoken";
    send("stream_control_ready", json{{"sid", "s1"}, {"streamControlVersion", 1}});
    send("stream_status", status);
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("event:streamStatus"));
    auto older = status;
    older["revision"] = 4;
    send("stream_status", older);
    EXPECT_TRUE(delegate->calls.empty()) << "an older revision";
    send("stream_status", status);
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("event:streamStatus")) << "an equal revision";
}

TEST_F(EventDispatch, EventsSentOffTheMainLoopArriveThroughIt)
{
    delegate->calls.clear();
    // Joining the thread first means the send is over when the next line looks, so the empty list
    // shows that delivery waits for the loop to run.
    std::thread([] { Bridge::sendTypedMessage("button_press", json::object()); }).join();
    EXPECT_TRUE(delegate->calls.empty());
    ASSERT_TRUE(loop.runUntil([&] { return !delegate->calls.empty(); }));
    EXPECT_THAT(delegate->calls, ::testing::ElementsAre("event:buttonPress"));
}

TEST_F(EventDispatch, WithoutDelegateNothingIsDeliveredOrQueued)
{
    sdk->setDelegate({});
    send("button_press");
    sdk->setDelegate(delegate);
    // Running the loop after the delegate is back would bring out an event that had been kept for
    // it.
    loop.poll();
    EXPECT_TRUE(delegate->calls.empty());
}

namespace {

// A driver that reports a button press while it handles a command and then goes on with its own state. It holds
// nothing of itself: the device manager alone keeps it, and lets go of it only once the delivery has returned.
class ReportingDriver : public FakeDriver {
public:
    void ping() override
    {
        // The press is reported before the command is recorded, so the place of ping() in the list
        // tells whether other driver calls ran inside the callback or after it.
        Bridge::sendButtonPress("main", "short");
        record("ping");
    }
};

// A host whose delegate acts on the kit from inside didReceive.
class ActingDelegate : public RecordingDelegate {
public:
    std::function<void()> onReceive;
    void didReceive(VorlenBluetoothSDK& sdk, const BluetoothEvent& event) override
    {
        RecordingDelegate::didReceive(sdk, event);
        // The action is taken out of the member before it runs, so it fires once, and events that
        // it causes itself are recorded without starting it again.
        if (auto act = std::exchange(onReceive, nullptr))
            act();
    }
};

class ReentrantHost : public EventDispatch {
protected:
    ReentrantHost() { sdk->setDelegate(host); }

    void installDriver()
    {
        // The local pointer is moved into the manager and a weak one is kept, so the fixture does
        // not prolong the driver's life and lock() shows whether it is still held elsewhere.
        auto d = std::make_shared<ReportingDriver>();
        driver = d;
        DeviceManager::shared()->setSgc(std::move(d));
        store().apply("glasses", "connected", true);
        store().apply("glasses", "connectionState", "CONNECTED");
        loop.poll();
        host->calls.clear();
    }

    std::shared_ptr<ActingDelegate> host = std::make_shared<ActingDelegate>();
    std::weak_ptr<ReportingDriver> driver;
};

} // namespace

TEST_F(ReentrantHost, DisconnectInsideDidReceiveCompletesAfterTheDriversCall)
{
    installDriver();
    bool connectedInCallback = false;
    host->onReceive = [&] {
        sdk->disconnect();
        // disconnect() has returned here, yet the manager still has the driver, because the
        // driver's ping is further up the call stack.
        connectedInCallback = DeviceManager::shared()->sgc() != nullptr;
    };
    DeviceManager::shared()->ping();

    EXPECT_THAT(host->calls, ::testing::ElementsAre("event:buttonPress"));
    EXPECT_TRUE(connectedInCallback);
    auto held = driver.lock();
    ASSERT_TRUE(held) << "the driver was dropped inside its own call";
    EXPECT_THAT(held->calls, ::testing::ElementsAre("ping()"));

    loop.poll();
    EXPECT_EQ(DeviceManager::shared()->sgc(), nullptr);
    EXPECT_THAT(held->calls, ::testing::ElementsAre("ping()", "clearDisplay()", "disconnect()"));
    EXPECT_FALSE(store().get("glasses", "connected")->get<bool>());
    held.reset();
    EXPECT_TRUE(driver.expired());
}

TEST_F(ReentrantHost, DisconnectThenConnectInsideOneCallbackKeepTheirOrder)
{
    // The connection needs the disconnect done first, inside the callback: the manager lets go of the driver
    // only once the delivery has returned.
    installDriver();
    auto held = driver.lock();
    host->onReceive = [&] {
        sdk->disconnect();
        sdk->connectSimulated();
    };
    DeviceManager::shared()->ping();
    // The disconnect calls come before ping() here, unlike in the test above, since the connect
    // that follows needs the pending disconnect done inside the callback.
    EXPECT_THAT(held->calls, ::testing::ElementsAre("clearDisplay()", "disconnect()", "ping()"));
    loop.advance(std::chrono::seconds(1));
    auto sgc = DeviceManager::shared()->sgc();
    ASSERT_NE(sgc, nullptr);
    EXPECT_EQ(sgc->type(), DeviceTypes::SIMULATED);
    EXPECT_TRUE(store().get("glasses", "connected")->get<bool>());
}

TEST_F(ReentrantHost, ConnectInsideDidReceiveKeepsItsPendingDevice)
{
    installDriver();
    auto held = driver.lock();
    ConnectOptions options;
    options.saveAsDefault = false; // the pending keys alone name the device
    host->onReceive = [&] { sdk->connect(device(DeviceModel::simulated, "Simulated Glasses"), options); };
    DeviceManager::shared()->ping();
    loop.advance(std::chrono::seconds(3));
    EXPECT_TRUE(held->called("disconnect"));
    auto sgc = DeviceManager::shared()->sgc();
    ASSERT_NE(sgc, nullptr);
    EXPECT_EQ(sgc->type(), DeviceTypes::SIMULATED);
    EXPECT_TRUE(sdk->glassesStatus().connected());
}

TEST_F(ReentrantHost, ReleasingTheKitInsideDidReceiveIsSafe)
{
    installDriver();
    host->onReceive = [&] {
        // The kit goes away while its own delivery to this delegate is still on the stack. The
        // manager and its driver are not part of it and stay, as the checks below show.
        sdk->invalidate();
        sdk.reset();
    };
    DeviceManager::shared()->ping();
    EXPECT_EQ(sdk, nullptr);
    auto held = driver.lock();
    ASSERT_TRUE(held);
    EXPECT_THAT(held->calls, ::testing::ElementsAre("ping()"));
    host->calls.clear();
    // The released kit hears nothing more; the glasses stay as they were.
    DeviceManager::shared()->ping();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(DeviceManager::shared()->sgc(), held);
}
