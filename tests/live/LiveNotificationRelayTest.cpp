/*
 * Feeds ANCS packets as JSON into a LiveNotificationRelay and checks what comes out on its three
 * outputs: host events caught by the bridge recorder, log lines, and commands handed to the link's
 * hooks. The wall clock is pinned, so expected timestamps can be compared exactly. The relay keeps
 * state between packets, namely the app remembered per notification and whether it was already
 * asked for, and reset() clears both. Tests therefore depend on the order of their calls and empty
 * the recorder between steps.
 */
#include "vorlen/live/notifications/LiveNotificationRelay.hpp"

#include "support//BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vorlen::live {
namespace {

using nlohmann::json;

constexpr std::int64_t fixedNow = 1767225600000; // 2026-01-01T00:00:00Z

class LiveNotificationRelayTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the relay exists before the clock is pinned; the
    // pinned time matters when a packet is processed.
    LiveNotificationRelayTest() { Clock::setWallMillis(fixedNow); }

    // The "phone_notification..." events since the last call, without their "type".
    std::vector<std::pair<std::string, json>> take()
    {
        std::vector<std::pair<std::string, json>> out;
        // The prefix also matches "phone_notification_dismissed", so additions and removals come
        // back in one list, in the order they were sent.
        for (auto& [name, body] : bridge.events())
            if (name.starts_with("phone_notification")) {
                body.erase("type");
                out.emplace_back(name, std::move(body));
            }
        // Clears the whole recorder, including events the prefix skipped. Bodies were moved out
        // above, so nothing returned is lost.
        bridge.clear();
        return out;
    }

    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    vorlen::testing::BridgeRecorder bridge;
    // The link's side: whether the relay may be asked for, and the BES commands written.
    struct Link : LiveNotificationRelay::Hooks {
        bool relayAuthorized() const override { return authorized; }
        bool sendRawQ417Command(const json& command, bool) override
        {
            // Recorded before the result is known, so commands counts attempts, including those
            // that report failure.
            commands.push_back(command);
            return sendSucceeds;
        }
        bool authorized = false;
        bool sendSucceeds = true;
        std::vector<json> commands;
    } link;
    // These references give tests short names for the link's fields. Members are built in
    // declaration order, so link must stay above them and above the relay, which receives it on
    // construction.
    bool& authorized = link.authorized;
    bool& sendSucceeds = link.sendSucceeds;
    std::vector<json>& commands = link.commands;
    LiveNotificationRelay relay{link, HostEvents::kit()};
};

TEST_F(LiveNotificationRelayTest, EachEventBecomesItsHostEvent)
{
    struct Case {
        json body;
        json event; // the "phone_notification" body
    };
    // Builds the expected body; the app identifier appears twice, as "app" and as "packageName".
    const auto shown = [](const char* id, const char* app, const char* title, const char* content,
                          const char* priority) {
        return json{{"notificationId", id}, {"app", app},           {"title", title},
                    {"content", content},   {"priority", priority}, {"timestamp", fixedNow},
                    {"packageName", app}};
    };
    // Flags 2 and 3 give priority "1", flags 1 or none give "0": the bit of value 2 decides.
    // Subtitle and message are joined by a newline only when both hold text, so "S" and "T" give
    // "S\nT" but "" and "T" give "T". The last case sends the largest 32-bit uid as a
    // floating-point number, which is accepted, and a numeric title, which reads as empty.
    const std::vector<Case> cases = {
        {{{"event", "added"},
          {"uid", 42},
          {"appIdentifier", "M"},
          {"title", "Ann"},
          {"subtitle", ""},
          {"message", "T"},
          {"flags", 2}},
         shown("ancs-42", "M", "Ann", "T", "1")},
        {{{"event", "modified"}, {"uid", 7}, {"subtitle", "S"}, {"message", "T"}, {"flags", 1}},
         shown("ancs-7", "", "", "S\nT", "0")},
        {{{"event", "added"}, {"uid", 8}, {"subtitle", ""}, {"flags", 3}}, shown("ancs-8", "", "", "", "1")},
        {{{"event", "added"}, {"uid", 4294967295.0}, {"title", 5}}, shown("ancs-4294967295", "", "", "", "0")},
    };
    for (const auto& c : cases) {
        // take() empties the recorder on each round, so a case that sent two events or none fails
        // by itself.
        relay.processAncsRelay(c.body);
        EXPECT_EQ(take(), (std::vector<std::pair<std::string, json>>{{"phone_notification", c.event}}))
            << c.body.dump();
    }
}

TEST_F(LiveNotificationRelayTest, ARemovalNamesTheAppRememberedForTheLink)
{
    const auto dismissed = [](const char* id, const char* packageName) {
        return std::vector<std::pair<std::string, json>>{
            {"phone_notification_dismissed",
             {{"notificationId", id}, {"notificationKey", id}, {"packageName", packageName}, {"timestamp", fixedNow}}}};
    };
    relay.processAncsRelay({{"event", "added"}, {"uid", 42}, {"appIdentifier", "M"}});
    relay.processAncsRelay({{"event", "modified"}, {"uid", 42}}); // no app: the remembered one stays
    take();
    relay.processAncsRelay({{"event", "removed"}, {"uid", 42}});
    EXPECT_EQ(take(), dismissed("ancs-42", "M"));
    // The first removal also dropped the remembered app, so repeating it still notifies the host
    // but with an empty package name.
    relay.processAncsRelay({{"event", "removed"}, {"uid", 42}});
    EXPECT_EQ(take(), dismissed("ancs-42", ""));
    // Uid 9 was never added; the name comes from the removal packet itself.
    relay.processAncsRelay({{"event", "removed"}, {"uid", 9}, {"appIdentifier", "N"}});
    EXPECT_EQ(take(), dismissed("ancs-9", "N"));

    // A new link forgets the apps of the old one.
    relay.processAncsRelay({{"event", "added"}, {"uid", 5}, {"appIdentifier", "M"}});
    relay.reset();
    take();
    // The result must be the packet's "own" and not "M", which was remembered before the reset.
    relay.processAncsRelay({{"event", "removed"}, {"uid", 5}, {"appIdentifier", "own"}});
    EXPECT_EQ(take(), dismissed("ancs-5", "own"));

    // Bounded: past the limit the oldest notification's app goes first.
    for (std::uint32_t uid = 0; uid <= LiveNotificationRelay::maxAppIdentifiers; ++uid)
        relay.processAncsRelay({{"event", "added"}, {"uid", uid}, {"appIdentifier", "app" + std::to_string(uid)}});
    take();
    // The loop added uids 0 to the limit inclusive, one more than fits. Uid 0 was pushed out and
    // uid 1 is now the oldest kept. Neither removal carries an app, so the names can only come
    // from memory.
    relay.processAncsRelay({{"event", "removed"}, {"uid", 0}});
    relay.processAncsRelay({{"event", "removed"}, {"uid", 1}});
    const auto out = take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].second["packageName"], "");
    EXPECT_EQ(out[1].second["packageName"], "app1");
}

TEST_F(LiveNotificationRelayTest, MalformedAndUnknownEventsSendNothing)
{
    // In turn: uid as text, no event, event as a number, a negative uid, and 2^32, one past the
    // largest uid.
    for (const auto& body : {json{{"event", "added"}, {"uid", "42"}}, json{{"uid", 1}}, json{{"event", 3}, {"uid", 1}},
                             json{{"event", "added"}, {"uid", -1}}, json{{"event", "added"}, {"uid", 4294967296.0}}})
        relay.processAncsRelay(body);
    EXPECT_EQ(log.count("LIVE: Ignoring malformed ANCS relay packet"), 5u);
    // Well formed but with an unknown name, so it gets its own log line instead of counting as
    // malformed.
    relay.processAncsRelay({{"event", "deleted"}, {"uid", 1}});
    EXPECT_TRUE(log.contains("LIVE: Ignoring unknown ANCS event: deleted"));
    EXPECT_TRUE(take().empty());
}

TEST_F(LiveNotificationRelayTest, TheDateIsReadInThePhonesTimeZone)
{
    const char* const saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards saved only tells
    // whether TZ was set at all.
    const std::string previous = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read the changed TZ; needed after each change, including the restore.
    tzset();
    EXPECT_EQ(LiveNotificationRelay::ancsTimestamp("20240131T235959"), 1706745599000);
    setenv("TZ", "EST5", 1);
    tzset();
    // EST5 lies five hours behind UTC without daylight saving, so the same wall reading is
    // 18,000,000 ms later.
    EXPECT_EQ(LiveNotificationRelay::ancsTimestamp("20240131T235959"), 1706745599000 + 5 * 3600 * 1000);
    saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
    tzset();
    // Dashes, empty text, month 13 and an absent date all fall back to the current wall time.
    for (const auto& text : {std::optional<std::string>("2024-01-31"), std::optional<std::string>(""),
                             std::optional<std::string>("20241331T000000"), std::optional<std::string>()})
        EXPECT_EQ(LiveNotificationRelay::ancsTimestamp(text), fixedNow) << text.value_or("<absent>");
}

TEST_F(LiveNotificationRelayTest, TheRelayIsAskedForOncePerLink)
{
    const json ask = {{"C", "cs_ancs"}, {"B", {{"enabled", 1}}}};
    relay.enableIfAuthorized();
    EXPECT_TRUE(commands.empty());

    authorized = true;
    sendSucceeds = false;
    relay.enableIfAuthorized(); // not queued: asked again later
    sendSucceeds = true;
    relay.enableIfAuthorized();
    relay.enableIfAuthorized();
    // Of the four calls so far, the unauthorized one sent nothing, the failed and the successful
    // one were recorded, and the last was suppressed. Only the success is logged.
    EXPECT_EQ(commands, std::vector<json>(2, ask));
    EXPECT_EQ(log.count("LIVE: Requested ANCS relay from compatible firmware"), 1u);

    // Authorization stays on, so after the reset a single call is enough for the third command.
    relay.reset();
    relay.enableIfAuthorized();
    EXPECT_EQ(commands.size(), 3u);
}

} // namespace
} // namespace vorlen::live
