/*
 * Drives a simulated pair of G2 glasses through the simulated Bluetooth world and checks what each
 * arm advertises, records and answers. The fixture's connect() brings one arm to the subscribed
 * state; send() then frames a payload into packets, writes them and runs the loop. The arm's
 * notifications collect in the shared recorder, where received() reassembles them with the kit's
 * own receiver or a test parses the last one directly. As the recorder keeps growing, a test
 * clears it before each exchange whose answer must stand alone.
 */
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"

#include "platform/ble/sim/SimFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/link/G2Discovery.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2ImageAck.hpp"
#include "vorlen/g2/inbound/G2Responses.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace vorlen::peers::g2;
using namespace std::chrono_literals;

namespace {

class G2PairPeerTest : public ::testing::Test {
protected:
    G2PairPeerTest()
    {
        central = env.world().makeCentralManager(recorder, loop.runtime().executor(), CentralManagerOptions{false});
        loop.poll();
    }

    // Connected, discovered and subscribed to notify, as the driver would leave it.
    std::shared_ptr<Peripheral> connect(G2ArmPeer& arm)
    {
        // Each step needs the one before: services().front() needs a finished service discovery,
        // and the notify characteristic is found only after its own discovery. Returns null if the
        // world does not know the arm or the connection takes longer than 5 s on the loop, so
        // tests assert on the result first.
        auto found = central->retrievePeripherals({arm.identifier()});
        if (found.size() != 1)
            return nullptr;
        auto p = found.front();
        p->setDelegate(recorder);
        central->connect(p, {});
        if (!loop.advanceUntil([&] { return p->state() == PeripheralState::connected; }, 5s))
            return nullptr;
        p->discoverServices({});
        loop.advance(100ms);
        p->discoverCharacteristics({}, p->services().front());
        loop.advance(100ms);
        p->setNotifyValue(true, characteristic(p, g2::G2BLE::CHAR_NOTIFY()));
        loop.advance(100ms);
        // Drops whatever arrived during the setup, so that a test sees only answers to its own
        // writes.
        recorder->values.clear();
        return p;
    }

    // Searches only what has been discovered so far, and gives null when the characteristic is not
    // among it.
    static std::shared_ptr<GattCharacteristic> characteristic(const std::shared_ptr<Peripheral>& p, const BleUuid& u)
    {
        for (auto& s : p->services())
            for (auto& c : s->characteristics())
                if (c->uuid() == u)
                    return c;
        return nullptr;
    }

    // One payload may become several packets, written in order. The 200 ms at the end let the
    // arm's answer reach the recorder before the caller looks.
    void send(const std::shared_ptr<Peripheral>& p, std::uint8_t service, const Bytes& payload)
    {
        for (const auto& packet : sender.buildPackets(service, payload))
            p->writeValue(packet, characteristic(p, g2::G2BLE::CHAR_WRITE()), WriteType::withoutResponse);
        loop.advance(200ms);
    }

    // The one message the kit reassembles from what the arm sent.
    std::optional<g2::G2ReceiveManager::Message> received()
    {
        // A fresh receiver on each call replays all recorded values from the start, so no
        // half-built message carries over. If several messages complete, the last one wins. The
        // "R" key serves for the left arm's answers too.
        g2::G2ReceiveManager receiver;
        std::optional<g2::G2ReceiveManager::Message> last;
        for (const auto& v : recorder->values)
            if (auto m = receiver.handlePacket(v, "R"))
                last = m;
        return last;
    }

    // Declared first because the loop reference and the pair are both built from it; members are
    // destroyed in reverse, so the pair goes before the world it lives in.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> central;
    G2PairPeer pair{env.world()};
    g2::G2SendManager sender;
};

TEST_F(G2PairPeerTest, AdvertisesBothArmsUnderOneSerial)
{
    pair.advertise();
    central->scanForPeripherals({}, {});
    loop.advance(300ms);
    ASSERT_EQ(recorder->advertisements.size(), 2u);
    // A set, because the arms may be seen in either order; two equal names would collapse into one
    // and fail the comparison below. Both names end in the serial's last four characters, 3456.
    std::set<std::string> names;
    for (const auto& ad : recorder->advertisements) {
        names.insert(ad.localName.value_or(""));
        ASSERT_TRUE(ad.manufacturerData);
        EXPECT_EQ(ad.manufacturerData->size(), 22u);
        EXPECT_EQ(g2::extractSN(*ad.manufacturerData), "S110LABC123456");
    }
    EXPECT_EQ(names, (std::set<std::string>{"Even G2_L_3456", "Even G2_R_3456"}));
    EXPECT_EQ(g2::extractMac(pair.left().manufacturerData()), "66:55:44:33:22:11");
    EXPECT_EQ(g2::extractMac(pair.right().manufacturerData()), "66:55:44:33:22:12");

    // A serial shorter than the usual 14 characters must come back as just "ABC", with no filler
    // behind it.
    G2PairPeer shortSerial(env.world(), "ABC");
    EXPECT_EQ(g2::extractSN(shortSerial.left().manufacturerData()), "ABC");
}

TEST_F(G2PairPeerTest, RecordsCheckedMessagesAndAnswersAuthentication)
{
    auto p = connect(pair.right());
    ASSERT_NE(p, nullptr);
    send(p, 0x80, g2::DevSettingsProto::authCmd(3));
    ASSERT_EQ(pair.right().messages().size(), 1u);
    const auto& message = pair.right().messages().front();
    EXPECT_EQ(message.arm, 'R');
    EXPECT_EQ(message.service, 0x80);
    EXPECT_EQ(message.varint(1), 4);
    const auto answer = received();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->serviceId, 0x80);
    // secAuth is optional, so this fails for a missing result as well as for a false one.
    EXPECT_EQ(g2::parseDevSettingsResponse(answer->payload).secAuth, true);

    // A damaged packet is refused by the arm's own check and recorded nowhere.
    auto packet = sender.buildPackets(0x80, g2::DevSettingsProto::authCmd(4)).front();
    // Flipping a single bit is enough, as a CRC detects every one-bit change. The packet is
    // written by hand because send() offers no chance to alter it.
    packet[9] ^= 0x01;
    p->writeValue(packet, characteristic(p, g2::G2BLE::CHAR_WRITE()), WriteType::withoutResponse);
    loop.advance(100ms);
    EXPECT_EQ(pair.right().crcFailures(), 1u);
    EXPECT_EQ(pair.right().messages().size(), 1u);
}

TEST_F(G2PairPeerTest, ScriptedAuthenticationAnswers)
{
    auto p = connect(pair.left());
    ASSERT_NE(p, nullptr);
    struct Case {
        G2ArmPeer::AuthAnswer answer;
        std::optional<bool> secAuth;
        // Needed beside secAuth: an answer without a result and no answer at all both leave
        // secAuth empty.
        bool answered;
    };
    for (const auto& c :
         {Case{G2ArmPeer::AuthAnswer::failure, false, true}, Case{G2ArmPeer::AuthAnswer::noResult, std::nullopt, true},
          Case{G2ArmPeer::AuthAnswer::never, std::nullopt, false}}) {
        // Without this, the `never` case would reassemble the answer left by the case before it
        // and count as answered.
        recorder->values.clear();
        pair.left().authAnswer = c.answer;
        send(p, 0x80, g2::DevSettingsProto::authCmd(1));
        const auto answer = received();
        ASSERT_EQ(answer.has_value(), c.answered);
        if (answer) {
            EXPECT_EQ(g2::parseDevSettingsResponse(answer->payload).secAuth, c.secAuth);
        }
    }
}

TEST_F(G2PairPeerTest, AnswersImageFragmentsAndTheInformationRequest)
{
    auto p = connect(pair.right());
    ASSERT_NE(p, nullptr);
    const Bytes raw(300, 0x11); // more than one packet
    send(p, 0xE0, g2::RidaRazProto::updateImageRawDataMessage(10, "img-10", 9, 300, 0, 2, 300, raw));
    ASSERT_FALSE(recorder->values.empty());
    // The 9 and the 2 are those passed in the message above.
    EXPECT_EQ(g2::parseImageAck(recorder->values.back()), (g2::ImageAck{9, 2, 4}));

    recorder->values.clear();
    pair.right().imageAnswer = G2ArmPeer::ImageAnswer::wrongFragment;
    send(p, 0xE0, g2::RidaRazProto::updateImageRawDataMessage(10, "img-10", 9, 300, 0, 3, 10, Bytes(10, 1)));
    // Fragment 3 was sent, so the scripted wrong answer names the one after it.
    EXPECT_EQ(g2::parseImageAck(recorder->values.back())->fragment, 4);

    recorder->values.clear();
    send(p, 0x09, g2::G2SettingProto::requestInfo(5));
    const auto answer = received();
    ASSERT_TRUE(answer);
    const auto info = g2::parseG2SettingResponse(answer->payload);
    ASSERT_TRUE(info && info->deviceInfo);
    EXPECT_EQ(*info->deviceInfo, (g2::G2DeviceInfo{77, false, "1.6.0", "1.6.1"}));
}

} // namespace
