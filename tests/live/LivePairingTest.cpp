#include "vorlen/live/VorlenLive.hpp"

#include "live/LivePairingFixture.hpp"
#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct WaitCase {
    const char* label;
    std::optional<bool> capability; // of the pairing target; absent: unknown
    std::vector<json> pairingInfos;
    std::vector<const char*> lines;
    bool connected;
};

class PairingReadinessWaits : public PairingMessagesTest, public ::testing::WithParamInterface<WaitCase> {};

// An explicit pairing's readiness held at "glasses_ready" and released (or not) by the glasses' "pairing_info".
TEST_P(PairingReadinessWaits, PairingInfoDecidesWhenTheSessionIsReady)
{
    const auto& c = GetParam();
    explicitPairing(c.capability);
    ASSERT_TRUE(answerReadiness());
    loop.advance(500ms);
    EXPECT_FALSE(connected());
    for (const auto& info : c.pairingInfos)
        send(info);
    EXPECT_EQ(connected(), c.connected);
    // Neither wait of glasses_ready fires later: the unknown-capability one is over, an owner's commit ends the
    // secure one, and without a commit the secure wait fails the pairing after 40 s.
    loop.advance(45s);
    EXPECT_EQ(connected(), c.connected);
    EXPECT_EQ(eventsNamed("pair_failure").size(), c.connected ? 0u : 1u);
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), c.connected ? 1u : 0u);
    EXPECT_FALSE(log.contains("pairing_info=none action=ready_legacy"));
    for (const auto* line : c.lines)
        EXPECT_TRUE(log.contains(line)) << line;
}

const json secure = {{"type", "pairing_info"}, {"secure_pairing_capable", true}};
const json committed = {{"type", "pairing_info"}, {"secure_pairing_capable", true}, {"owner_committed", true}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PairingReadinessWaits,
    ::testing::Values(
        WaitCase{"unknownThenSecureThenCommit",
                 std::nullopt,
                 {secure, committed},
                 {"PAIRFLOW: readiness capability=unknown action=await_pairing_info waitMs=5000",
                  "PAIRFLOW: readiness capability=unknown pairing_info=secure action=await_owner_commit",
                  "LIVE: pairing_info owner_committed — reporting ready"},
                 true},
        WaitCase{"unknownThenCommittedAtOnce",
                 std::nullopt,
                 {committed},
                 {"PAIRFLOW: readiness capability=unknown pairing_info=secure action=await_owner_commit",
                  "LIVE: pairing_info owner_committed — reporting ready"},
                 true},
        WaitCase{"unknownThenLegacy",
                 std::nullopt,
                 {{{"type", "pairing_info"}, {"secure_pairing_capable", false}}},
                 {"PAIRFLOW: readiness capability=unknown pairing_info=legacy action=ready"},
                 true},
        WaitCase{"unknownThenSecureNeverCommitted",
                 std::nullopt,
                 {secure, {{"type", "pairing_info"}, {"secure_pairing_capable", true}, {"owner_committed", "true"}}},
                 {"PAIRFLOW: readiness capability=unknown pairing_info=secure action=await_owner_commit"},
                 false},
        WaitCase{"secureThenCommitAsNumber",
                 true,
                 {{{"type", "pairing_info"}, {"secure_pairing_capable", true}, {"owner_committed", 1}}},
                 {"LIVE: glasses_ready before owner commit — waiting for pairing_info",
                  "LIVE: pairing_info owner_committed — reporting ready"},
                 true},
        WaitCase{"secureWithoutCommit", true, {secure}, {"LIVE: secure pairing bond wait expired"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The host's "pairing_info": defaults of absent fields, the code passed on but never logged, and the
// remembered firmware flags.
TEST_F(PairingMessagesTest, PairingInfoReachesTheHostWithItsDefaults)
{
    ASSERT_TRUE(answerReadiness());
    loop.advance(500ms);
    ASSERT_TRUE(connected());

    send({{"type", "pairing_info"}});
    send({{"type", "pairing_info"},
          {"secure_pairing_capable", true},
          {"had_previous_bond", true},
          {"classic_bond_ready", 1},
          {"ownership_transfer", "yes"},
          {"owner_committed", true},
          {"auto_audio", false},
          {"former_owner_keys", true},
          {"protocol_version", 4},
          {"pairing_code", "482913"}});
    const auto infos = eventsNamed("pairing_info");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], (json{{"had_previous_bond", false},
                              {"classic_bond_ready", false},
                              {"secure_pairing_capable", false},
                              {"protocol_version", 1},
                              {"ownership_transfer", false},
                              {"owner_committed", false}}));
    EXPECT_EQ(infos[1], (json{{"had_previous_bond", true},
                              {"classic_bond_ready", true},
                              {"secure_pairing_capable", true},
                              {"protocol_version", 4},
                              {"ownership_transfer", false},
                              {"owner_committed", true},
                              {"pairing_code", "482913"},
                              {"auto_audio", false}}));
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_info secure=false classic_ready=false had_previous=false "
                             "transfer=false owner_committed=false auto_audio=false code=<redacted>"));
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_info secure=true classic_ready=true had_previous=true "
                             "transfer=false owner_committed=true auto_audio=false code=<redacted>"));
    // The driver's own lines never show the code (the raw traces of messages are another matter).
    for (const auto& m : log.messages())
        if (m.rfind("BLE_TRACE ", 0) != 0) {
            EXPECT_EQ(m.find("482913"), std::string::npos) << m;
        }
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "vorlen_live_secure_firmware"), json(true));
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "vorlen_live_former_owner_keys"), json(true));
    // Secure glasses hear the pairing session's hello once; a booted session is not booted again.
    send(committed);
    EXPECT_EQ(log.count("PAIRFLOW: phone_hello"), 1u);
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), 1u);
    EXPECT_FALSE(log.contains("reporting ready"));
    // No secure-firmware refresh overrides what the glasses said.
    loop.advance(20s);
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "vorlen_live_secure_firmware"), json(true));
    EXPECT_EQ(sentNamed("phone_hello").size(), 1u);
}

// The pairing window's messages: log line, host event, and the step of the pairing state machine.
TEST_F(PairingMessagesTest, PairingWindowMessagesReachTheHostAndThePairingMachine)
{
    ASSERT_TRUE(answerReadiness());
    loop.advance(500ms);
    ASSERT_TRUE(connected());

    // Nothing is paused: the machine has nothing to end.
    send({{"type", "pairing_mode_ended"}});
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_mode_ended reason=- window_id=-1"));
    send({{"type", "pairing_mode_ended"}, {"reason", "timeout"}, {"window_id", 9}});
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_mode_ended reason=timeout window_id=9"));
    EXPECT_TRUE(connected());

    // A window for another phone pauses the link to the saved glasses.
    send({{"type", "entering_pairing_mode"},
          {"window_ms", 60000},
          {"window_id", 7},
          {"reason", "button"},
          {"owner_retained", true}});
    EXPECT_TRUE(
        log.contains("PAIRFLOW: entering_pairing_mode reason=button window_ms=60000 window_id=7 owner_retained=true"));
    const auto& store = driver->pairingStore();
    EXPECT_TRUE(store.isPaused());
    EXPECT_EQ(store.state().windowId, 7);
    EXPECT_EQ(store.machine().deviceId, peer->name());
    EXPECT_TRUE(log.contains("PAIRFLOW: leave_link reason=pairing_mode"));
    EXPECT_TRUE(loop.advanceUntil([&] { return !peer->isConnected(); }, 5s));

    EXPECT_EQ(
        eventsNamed("entering_pairing_mode"),
        (std::vector<json>{{{"window_ms", 60000}, {"reason", "button"}, {"owner_retained", true}, {"window_id", 7}}}));
    EXPECT_EQ(eventsNamed("pairing_mode_ended"),
              (std::vector<json>{{{"reason", ""}}, {{"reason", "timeout"}, {"window_id", 9}}}));
}

// A window notice without any field: the defaults, and the machine hears of no window (it forgets the glasses).
TEST_F(PairingMessagesTest, AnEmptyPairingWindowNoticeTakesTheDefaults)
{
    ASSERT_TRUE(answerReadiness());
    loop.advance(500ms);
    send({{"type", "entering_pairing_mode"}});
    EXPECT_TRUE(log.contains(
        "PAIRFLOW: entering_pairing_mode reason=user_gesture window_ms=-1 window_id=-1 owner_retained=false"));
    EXPECT_EQ(eventsNamed("entering_pairing_mode"),
              (std::vector<json>{{{"window_ms", 120000}, {"reason", "user_gesture"}, {"owner_retained", false}}}));
    EXPECT_TRUE(driver->pairingStore().isRejected());
    EXPECT_TRUE(log.contains("PAIRFLOW: leave_link reason=pairing_rejected"));
}

struct HelloCase {
    const char* label;
    bool explicitPairing; // else the saved glasses, met again
    bool socBootsLate;    // the glasses answer only a later "phone_ready"
};

void PrintTo(const HelloCase& c, std::ostream* os)
{
    *os << c.label;
}

// Secure-pairing glasses that tell their pairing only once they heard the phone's hello.
class PairingHello : public CameraGlassesLink<peers::LiveCameraGlasses>,
                     public ::testing::WithParamInterface<HelloCase> {
protected:
    PairingHello()
    {
        peer->peer().responders["phone_ready"] = [this](const json&) {
            peer->setPaired(true);
            return std::vector<peers::LiveChannelPeer::Reply>{};
        };
    }
    std::size_t heard(std::string_view name) const
    {
        const auto names = peer->peer().receivedNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
};

// The hello goes out when the link can receive; glasses that answer "phone_ready" at once start a new wire session
// before the writer's next turn, and the hello still reaches them, once.
TEST_P(PairingHello, TheGlassesHearTheHelloOnceInTheWireSessionTheyAreIn)
{
    const auto& c = GetParam();
    if (c.explicitPairing) {
        DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
        DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", true);
    } else {
        peer->setPaired(true);
        Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), peer->name());
    }
    peer->peer().answerPhoneReady = !c.socBootsLate;
    driver = makeDriver();
    driver->connectById(peer->name());
    ASSERT_TRUE(loop.advanceUntil([&] { return heard("phone_ready") > 0; }, 20s));
    if (c.socBootsLate) {
        loop.advance(1s);
        peer->peer().answerPhoneReady = true;
    }
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
    loop.advance(45s);
    EXPECT_EQ(driver->connectionState(), "CONNECTED");
    EXPECT_TRUE(eventsNamed("pair_failure").empty());
    EXPECT_EQ(heard("phone_hello"), 1u);
    EXPECT_EQ(heard("pair_select"), c.explicitPairing ? 1u : 0u);
    EXPECT_FALSE(eventsNamed("pairing_info").empty());
    // Once per link in the trace; sent again only when the glasses' new session dropped it unwritten.
    EXPECT_EQ(log.count("PAIRFLOW: phone_hello"), 1u);
    EXPECT_EQ(log.count("PAIRFLOW: resend type=phone_hello reason=dropped_stale_write"), c.socBootsLate ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairingHello,
                         ::testing::Values(HelloCase{"explicitPairing", true, false},
                                           HelloCase{"glassesMetAgain", false, false},
                                           HelloCase{"explicitPairingSocBootsLate", true, true},
                                           HelloCase{"glassesMetAgainSocBootsLate", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace vorlen::live
