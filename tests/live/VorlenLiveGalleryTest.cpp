/*
 * Tests the gallery and firmware-update commands at two levels: the driver, where the exact
 * message is compared, and the facade, where the end of each request is. Messages are judged by
 * what the peer received after a count taken just before the call, so traffic from connecting does
 * not interfere. Reports go the other way, sent by the peer and read back as host events. The rule
 * for update addresses is checked where an address is stored, where an update is started and in
 * the driver.
 */
#include "live/LiveVolumeFixture.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class GalleryAndFirmware : public LiveVolumeFixture {
protected:
    // The one message of `type` that `send` makes, without the channel's message id.
    json sentBy(const std::function<void()>& send, const std::string& type)
    {
        // Marks where the new messages begin, so one of the same type sent while connecting is not
        // counted.
        const auto before = peer->received().size();
        send();
        loop.advance(300ms);
        auto messages = sentSince(before, type);
        // No message and more than one both give null, so a command sent twice fails the
        // comparison just as a lost one does.
        if (messages.size() != 1)
            return json();
        auto message = messages[0];
        message.erase("mId");
        return message;
    }
};

struct MessageCase {
    const char* what;
    // Takes the driver as an argument, so a row describes a call that is made later, when the loop
    // over the rows reaches it.
    std::function<void(VorlenLive&)> send;
    const char* type;
    json expected; // "timestamp" stands for the time of sending
};

TEST_F(GalleryAndFirmware, TheCommandsTheGlassesReceive)
{
    connect();
    auto& store = DeviceStore::shared();
    // The rows run in order over one connection and share the device store, so the value that a
    // stored-mode row leaves behind is still there for the rows after it. Gallery mode and gallery
    // server treat a blank request id differently: the first leaves the key out, the second still
    // sends it.
    const MessageCase cases[] = {
        {"gallery query",
         [](VorlenLive& d) { d.queryGalleryStatus(); },
         "query_gallery_status",
         {{"type", "query_gallery_status"}}},
        {"gallery server with an empty request id keeps the key",
         [](VorlenLive& d) { d.sendGalleryServerEnabled("", true); },
         "set_gallery_server_enabled",
         {{"type", "set_gallery_server_enabled"}, {"request_id", ""}, {"enabled", true}}},
        {"gallery server off",
         [](VorlenLive& d) { d.sendGalleryServerEnabled("g-1", false); },
         "set_gallery_server_enabled",
         {{"type", "set_gallery_server_enabled"}, {"request_id", "g-1"}, {"enabled", false}}},
        {"gallery mode without a request id",
         [](VorlenLive& d) { d.sendGalleryMode("", false); },
         "save_in_gallery_mode",
         {{"type", "save_in_gallery_mode"}, {"active", false}, {"timestamp", 0}}},
        {"gallery mode with a request id",
         [](VorlenLive& d) { d.sendGalleryMode("m-1", true); },
         "save_in_gallery_mode",
         {{"type", "save_in_gallery_mode"}, {"active", true}, {"timestamp", 0}, {"request_id", "m-1"}}},
        {"stored gallery mode missing",
         [&](VorlenLive& d) {
             // With nothing stored, the driver sends the mode as active.
             store.remove("bluetooth", "gallery_mode");
             d.sendGalleryMode();
         },
         "save_in_gallery_mode",
         {{"type", "save_in_gallery_mode"}, {"active", true}, {"timestamp", 0}}},
        {"stored gallery mode as text",
         [&](VorlenLive& d) {
             // The text "false" is not a boolean, so it is not read as one and the default of true
             // goes out. Storing with set() sends nothing by itself; a second message would make
             // sentBy() return null.
             store.set("bluetooth", "gallery_mode", "false");
             d.sendGalleryMode();
         },
         "save_in_gallery_mode",
         {{"type", "save_in_gallery_mode"}, {"active", true}, {"timestamp", 0}}},
        {"firmware update without an address",
         [](VorlenLive& d) { d.sendOtaStart(std::nullopt); },
         "ota_start",
         {{"type", "ota_start"}, {"timestamp", 0}}},
        {"firmware update with a blank address",
         [](VorlenLive& d) { d.sendOtaStart(" \n\t "); },
         "ota_start",
         {{"type", "ota_start"}, {"timestamp", 0}}},
        {"firmware update with a padded address",
         [](VorlenLive& d) { d.sendOtaStart("  https://updates.example/v.json\n"); },
         "ota_start",
         {{"type", "ota_start"}, {"timestamp", 0}, {"ota_version_url", "https://updates.example/v.json"}}},
        {"firmware update query",
         [](VorlenLive& d) { d.sendOtaQueryStatus(); },
         "ota_query_status",
         {{"type", "ota_query_status"}, {"timestamp", 0}}},
        {"keep awake", [](VorlenLive& d) { d.keepAwake(); }, "keep_awake", {{"type", "keep_awake"}, {"timestamp", 0}}},
        {"the driver's ping keeps the glasses awake",
         [](VorlenLive& d) { d.ping(); },
         "keep_awake",
         {{"type", "keep_awake"}, {"timestamp", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expected = c.expected;
        // The time is read just before sending and must match to the millisecond, so nothing that
        // advances the loop may come between this line and the send.
        if (expected.contains("timestamp"))
            expected["timestamp"] = Clock::wallMillis();
        EXPECT_EQ(sentBy([&] { c.send(*driver); }, c.type), expected);
    }
}

struct ReportCase {
    const char* what;
    json report;
    json event;
};

TEST_F(GalleryAndFirmware, GalleryReportsReachTheHostWithTheirDefaults)
{
    connect();
    // Builds a whole event with every count at 0 and every flag false, then lays the given fields
    // over it. A row thus names only what differs from the defaults, while the comparison still
    // covers all the fields.
    const auto counts = [](json extra) {
        json event = {{"type", "gallery_status"}, {"photos", 0},         {"videos", 0},        {"total", 0},
                      {"totalSize", 0},           {"hasContent", false}, {"cameraBusy", false}};
        for (auto& [key, value] : extra.items())
            event[key] = value;
        return event;
    };
    // A text in the busy field is trimmed, and one that does not say false means busy and becomes
    // the reason. When both spellings are present, the flag comes from one and the reason from the
    // other. A count sent as text, such as "3", is not converted and stays 0. The total size of
    // 5,000,000,000 is more than 32 bits can hold.
    const ReportCase cases[] = {
        {"busy as text",
         {{"camera_busy", " recording "}},
         counts({{"cameraBusy", true}, {"cameraBusyReason", "recording"}})},
        {"not busy as padded text", {{"camera_busy", " False "}}, counts({})},
        {"flag and text read apart",
         {{"cameraBusy", false}, {"camera_busy", "recording"}},
         counts({{"cameraBusyReason", "recording"}})},
        {"empty reason left out", {{"cameraBusyReason", ""}}, counts({})},
        {"large total size and mistyped counts",
         {{"photos", "3"}, {"videos", 2}, {"total", 2}, {"total_size", 5'000'000'000}, {"has_content", true}},
         counts({{"videos", 2}, {"total", 2}, {"totalSize", 5'000'000'000}, {"hasContent", true}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the events of the row before, so that the count of one below belongs to this
        // report alone.
        events.clear();
        auto report = c.report;
        report["type"] = "gallery_status";
        peer->sendMessage(report);
        loop.advance(100ms);
        const auto reported = eventsNamed("gallery_status");
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], c.event);
    }
}

TEST_F(GalleryAndFirmware, TheStoredGalleryModeIsPushedWhenApplied)
{
    // The test never asks for the mode to be sent: applying the value to the store is enough to
    // push it to the glasses, which a plain set() does not do.
    connect();
    const auto message =
        sentBy([] { DeviceStore::shared().apply("bluetooth", "gallery_mode", false); }, "save_in_gallery_mode");
    // The fallback of true makes a message without the key fail the check.
    EXPECT_EQ(message.value("active", true), false);
    EXPECT_FALSE(message.contains("request_id"));
}

TEST_F(GalleryAndFirmware, TheFacadesRequestsAgainstTheGlasses)
{
    connect();
    // Four requests are under way together before the loop moves. Each must end exactly once and
    // with its own answer, so a reply delivered to the wrong request would show.
    Outcome<GalleryStatusEvent> gallery;
    sdk->queryGalleryStatus(gallery.callback());
    Outcome<SettingsAckEvent> mode;
    sdk->setGalleryModeEnabled(false, mode.callback());
    Outcome<SettingsAckEvent> server;
    sdk->setGalleryServerEnabled(true, server.callback());
    Outcome<OtaStartAckEvent> start;
    sdk->startOtaUpdate("https://updates.example/v.json", start.callback());
    loop.advance(1s);
    // Asked once the start's own progress report has come, which would also answer a waiting query.
    Outcome<OtaQueryResult> query;
    sdk->sendOtaQueryStatus(query.callback());
    loop.advance(1s);

    ASSERT_EQ(gallery.calls, 1) << errorText(gallery.error);
    EXPECT_EQ(gallery.value->photos(), 3);
    EXPECT_EQ(gallery.value->totalSize(), 5'000'000'000);
    ASSERT_EQ(mode.calls, 1) << errorText(mode.error);
    // The facade also keeps the new mode in the store, as a real boolean and not as text.
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "gallery_mode"), json(false));
    ASSERT_EQ(server.calls, 1) << errorText(server.error);
    ASSERT_EQ(start.calls, 1) << errorText(start.error);
    ASSERT_EQ(query.calls, 1) << errorText(query.error);
    EXPECT_EQ(query.value->status(), "downloading");
    // The chip's progress report after the start reached the host.
    EXPECT_FALSE(eventsNamed("ota_status").empty());
}

// The kit keeps one rule for a firmware-update address, whether the host stores it or starts an update with it: an
// address the kit would not store never reaches the glasses, and the start fails with the same error.
TEST_F(GalleryAndFirmware, AnUpdateAddressTheKitWouldNotStoreIsNeverSent)
{
    connect();
    // A good address is stored first, so that each refusal below can be seen to leave it
    // untouched.
    sdk->setOtaVersionUrl("https://configured.example/v.json");
    // These are schemes other than http and https, web addresses without a host, and a blank one.
    // The facade is stricter than the driver about the blank: the driver drops it and starts an
    // update without an address, while here the start fails.
    const char* const refused[] = {
        "file:///etc/passwd",
        "content://media/external/v.json",
        "ftp://updates.example/v.json",
        "javascript:alert(1)",
        "http:///v.json",
        "https://",
        " \t ",
    };
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        // Stays "none" if nothing is thrown, so a wrongly accepted address shows up as a mismatch
        // in the next check.
        std::string stored = "none";
        try {
            sdk->setOtaVersionUrl(address);
        } catch (const BluetoothSdkError& e) {
            stored = e.code();
        }
        EXPECT_EQ(stored, "invalid_ota_url");
        EXPECT_EQ(sdk->getOtaVersionUrl(), "https://configured.example/v.json");

        const auto before = peer->received().size();
        Outcome<OtaStartAckEvent> start;
        sdk->startOtaUpdate(address, start.callback());
        loop.advance(1s);
        // A refused start still has to call back, and exactly once; the host must not be left
        // waiting.
        ASSERT_EQ(start.calls, 1);
        EXPECT_EQ(errorText(start.error), "invalid_ota_url");
        EXPECT_TRUE(sentSince(before, "ota_start").empty());
    }

    // The same rule lets a good address through both ways, trimmed.
    const auto before = peer->received().size();
    Outcome<OtaStartAckEvent> start;
    // The scheme is accepted in capitals and passed on unchanged; only the white space around the
    // address is removed.
    sdk->startOtaUpdate(" HTTPS://updates.example/v.json\n", start.callback());
    loop.advance(1s);
    ASSERT_EQ(start.calls, 1) << errorText(start.error);
    EXPECT_EQ(errorText(start.error), "none");
    const auto sent = sentSince(before, "ota_start");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("ota_version_url", ""), "HTTPS://updates.example/v.json");
}

// Odd but valid addresses go to the glasses as given, by either way; one too long to reach the glasses within the
// reply time-out (about 1.3 s a kilobyte on this link) is refused by both, so the host is not told the glasses timed
// out while they still receive the command and start.
TEST_F(GalleryAndFirmware, OddAddressesPassAndOnesTooLongToReachTheGlassesInTimeAreRefused)
{
    connect();
    const std::string longest = "https://updates.example/" + std::string(2048 - 24, 'a');
    const struct {
        std::string address;
        bool taken;
    } cases[] = {
        {"http://[::1]:8080/v.json", true},
        {"https://[fe80::1%25en0]/v.json", true},
        {"https://user:pw@updates.example:8443/p?q=1#f", true},
        {"https://xn--bcher-kva.example/v.json", true},
        {longest, true},
        {longest + "a", false},
        {"https://updates.example/" + std::string(12000, 'a'), false},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters to keep the output readable; the length is added because the long
        // addresses begin alike.
        SCOPED_TRACE(c.address.substr(0, 40) + " " + std::to_string(c.address.size()));
        std::string stored = "none";
        try {
            sdk->setOtaVersionUrl(c.address);
        } catch (const BluetoothSdkError& e) {
            stored = e.code();
        }
        EXPECT_EQ(stored, c.taken ? "none" : "invalid_ota_url");

        const auto before = peer->received().size();
        Outcome<OtaStartAckEvent> start;
        sdk->startOtaUpdate(c.address, start.callback());
        // The longest accepted address needs nearly 3 s on this link, so the one second used
        // elsewhere would be too short. Twenty seconds also goes past the reply time-out, so a
        // command that arrived too late would already show as an error.
        loop.advance(20s);
        ASSERT_EQ(start.calls, 1);
        EXPECT_EQ(errorText(start.error), c.taken ? "none" : "invalid_ota_url");
        const auto sent = sentSince(before, "ota_start");
        ASSERT_EQ(sent.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            // Compared in full, so brackets, escapes, port, query and fragment must arrive without
            // being rewritten.
            EXPECT_EQ(sent[0].value("ota_version_url", ""), c.address);
        }
    }
}

// The driver itself passes on no address that is not a web address, whoever asks.
TEST_F(GalleryAndFirmware, TheDriverSendsNoUpdateWithAnAddressThatIsNoWebAddress)
{
    connect();
    // The whole command has to be withheld, not just its address: an "ota_start" without one is a
    // valid message and would start an update the caller did not ask for.
    for (const char* address : {"file:///tmp/v.json", "javascript:alert(1)", "http:///v.json"}) {
        SCOPED_TRACE(address);
        const auto before = peer->received().size();
        driver->sendOtaStart(std::string(address));
        loop.advance(300ms);
        EXPECT_TRUE(sentSince(before, "ota_start").empty());
    }
}

TEST_F(GalleryAndFirmware, TheFacadesRequestsEndWithTheirOwnErrorOnSilentGlasses)
{
    connect();
    // Removed after connecting, so the session is ready and just these five commands go
    // unanswered.
    for (const char* type : {"query_gallery_status", "save_in_gallery_mode", "set_gallery_server_enabled", "ota_start",
                             "ota_query_status"})
        peer->responders.erase(type);
    Outcome<GalleryStatusEvent> gallery;
    sdk->queryGalleryStatus(gallery.callback());
    Outcome<SettingsAckEvent> mode;
    sdk->setGalleryModeEnabled(true, mode.callback());
    Outcome<SettingsAckEvent> server;
    sdk->setGalleryServerEnabled(false, server.callback());
    Outcome<OtaStartAckEvent> start;
    sdk->startOtaUpdate("https://updates.example/v.json", start.callback());
    Outcome<OtaQueryResult> query;
    sdk->sendOtaQueryStatus(query.callback());
    loop.advance(14s);
    // The counts cannot be negative, so a sum of 0 shows that none of the five requests has ended
    // yet.
    EXPECT_EQ(gallery.calls + mode.calls + server.calls + start.calls + query.calls, 0);
    // This brings the total to 16 s. Together with the check at 14 s it places the time-out of all
    // five requests between the two, so a change to the time-out has to keep within that span or
    // adjust both steps.
    loop.advance(2s);
    EXPECT_EQ(errorText(gallery.error), "request_timeout");
    EXPECT_EQ(errorText(mode.error), "request_timeout");
    EXPECT_EQ(errorText(server.error), "request_timeout");
    EXPECT_EQ(errorText(start.error), "request_timeout");
    EXPECT_EQ(errorText(query.error), "request_timeout");
    // The glasses did get every command.
    EXPECT_THAT(peer->receivedNames(),
                ::testing::IsSupersetOf({"query_gallery_status", "save_in_gallery_mode", "set_gallery_server_enabled",
                                         "ota_start", "ota_query_status"}));
}

} // namespace
} // namespace vorlen::live
