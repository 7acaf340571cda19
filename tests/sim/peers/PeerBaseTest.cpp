/*
 * Runs a simulated BLE peer against a central on a test loop whose time moves only when a test
 * advances it, and checks what each side saw. A write goes from the central to the peer, which
 * logs it and schedules an answer; the answer comes back as a notification that the shared
 * recorder stores. The link tests first call connect(), since answers arrive only after discovery
 * and subscription. The fault tests rely on stopping the clock between a write and its 20 ms
 * answer.
 */
#include "vorlen/sim/peers/PeerBase.hpp"

#include "platform/ble/sim/SimFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace std::chrono_literals;

namespace {

// A peer that answers each write on tx with the same bytes on rx, 20 ms later.
class EchoPeer : public peers::PeerBase {
public:
    // config() runs before the base is constructed, which is allowed because it is static and
    // touches no member.
    explicit EchoPeer(SimWorld& world) : PeerBase(world, config()) {}

    int linkUps = 0;
    int linkDowns = 0;

protected:
    std::vector<peers::PeerReply> handleWrite(const SimWrite& write) override { return {{rxUuid, write.value, 20ms}}; }
    void linkChanged(bool connected) override
    {
        // The base handles the change first, so the counters move only once it has returned.
        PeerBase::linkChanged(connected);
        ++(connected ? linkUps : linkDowns);
    }

private:
    static SimPeripheralConfig config()
    {
        SimPeripheralConfig c;
        c.name = "Echo";
        c.services = {SimService{
            serviceUuid,
            {SimCharacteristic{txUuid,
                               CharacteristicProperties::write | CharacteristicProperties::writeWithoutResponse,
                               {},
                               false,
                               {}},
             SimCharacteristic{rxUuid, CharacteristicProperties::notify, {}, false, {}}}}};
        return c;
    }
};

// Holds one world with a central and an echo peer in it. Members are destroyed in reverse order,
// so the peer and the central go before the env whose world and loop they use.
class PeerBaseTest : public ::testing::Test {
protected:
    PeerBaseTest()
    {
        central = env.world().makeCentralManager(recorder, loop.runtime().executor(), CentralManagerOptions{false});
        loop.poll();
    }

    // Connected, discovered and subscribed to rx.
    std::shared_ptr<Peripheral> connect()
    {
        // Looks the peer up by identifier, so no test has to advertise or scan before connecting.
        // Failures come back as null because gtest's ASSERT macros need a void function; callers
        // assert on the result.
        auto found = central->retrievePeripherals({peer->identifier()});
        if (found.size() != 1)
            return nullptr;
        auto p = found.front();
        p->setDelegate(recorder);
        central->connect(p, {});
        if (!loop.advanceUntil([&] { return p->state() == PeripheralState::connected; }, 5s))
            return nullptr;
        p->discoverServices({serviceUuid});
        // Discovery finishes only as the loop runs, so this wait must precede services().front(),
        // which needs a non-empty list.
        loop.advance(100ms);
        p->discoverCharacteristics({}, p->services().front());
        loop.advance(100ms);
        p->setNotifyValue(true, characteristic(p, rxUuid));
        loop.advance(100ms);
        // Drops the events of the setup, so a test finds only its own. The recorded values are not
        // cleared here.
        recorder->events.clear();
        return p;
    }

    // Sees only what has been discovered already; returns null if no service holds the UUID.
    static std::shared_ptr<GattCharacteristic> characteristic(const std::shared_ptr<Peripheral>& p, const BleUuid& u)
    {
        for (auto& s : p->services())
            for (auto& c : s->characteristics())
                if (c->uuid() == u)
                    return c;
        return nullptr;
    }

    void write(const std::shared_ptr<Peripheral>& p, Bytes value, WriteType type = WriteType::withResponse)
    {
        p->writeValue(value, characteristic(p, txUuid), type);
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<CentralManager> central;
    // A pointer, so a test can destroy the peer while the central and the loop live on.
    std::unique_ptr<EchoPeer> peer = std::make_unique<EchoPeer>(env.world());
};

TEST_F(PeerBaseTest, AdvertisesWhatItIsGiven)
{
    AdvertisementData ad;
    ad.localName = "Echo_7";
    ad.manufacturerData = Bytes{0x34, 0x12, 0x07};
    peer->advertise(ad);
    central->scanForPeripherals({}, {});
    loop.advance(300ms);
    ASSERT_FALSE(recorder->advertisements.empty());
    EXPECT_EQ(recorder->advertisements.front(), ad);

    peer->stopAdvertising();
    central->stopScan();
    // The first scan filled this list, so it must be emptied for the second scan to prove
    // anything.
    recorder->discovered.clear();
    central->scanForPeripherals({}, {});
    loop.advance(300ms);
    EXPECT_TRUE(recorder->discovered.empty());
}

TEST_F(PeerBaseTest, RecordsWritesAndAnswersAfterTheWriteCompletes)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(peer->linkUps, 1);
    write(p, {0x01});
    // Sent without advancing the loop after the first write, so the checks below also cover the
    // order of the two.
    write(p, {0x02}, WriteType::withoutResponse);
    loop.advance(200ms);

    ASSERT_EQ(peer->writesTo(txUuid), (std::vector<Bytes>{{0x01}, {0x02}}));
    EXPECT_EQ(peer->writes()[1].type, WriteType::withoutResponse);
    EXPECT_EQ(recorder->values, (std::vector<Bytes>{{0x01}, {0x02}}));
    EXPECT_EQ(peer->sent().size(), 2u);
    // The kit hears that its write went through before it hears the answer.
    auto written = std::find(recorder->events.begin(), recorder->events.end(), "write " + txUuid.toString() + " ok");
    auto answered = std::find(recorder->events.begin(), recorder->events.end(), "value " + rxUuid.toString() + " ok");
    // A missing write event would leave `written` at end(), which fails this comparison too.
    EXPECT_LT(written, answered);
}

TEST_F(PeerBaseTest, ScriptsTakeOverFromTheModelAndOneShotRepliesComeFirst)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    peer->script(txUuid, [](const SimWrite& w) {
        Bytes doubled = w.value;
        doubled.insert(doubled.end(), w.value.begin(), w.value.end());
        return std::vector<peers::PeerReply>{{rxUuid, doubled}};
    });
    // One-shot replies are used up in order, one per write: 0x01 gets A1 and, 50 ms later, A2;
    // 0x02 gets the empty list, so no answer; 0x03 finds none left and reaches the script, which
    // doubles it to 03 03.
    peer->replyOnce(txUuid, {{rxUuid, {0xA1}}, {rxUuid, {0xA2}, 50ms}});
    peer->replyOnce(txUuid, {});
    for (std::uint8_t b : {0x01, 0x02, 0x03}) {
        write(p, {b});
        // Longer than the 50 ms delay, so A2 arrives before the next write.
        loop.advance(200ms);
    }
    EXPECT_EQ(recorder->values, (std::vector<Bytes>{{0xA1}, {0xA2}, {0x03, 0x03}}));
}

TEST_F(PeerBaseTest, FaultsSilenceRefusalAndADroppedLink)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);

    peer->setSilent(true);
    write(p, {0x01});
    loop.advance(200ms);
    // Silence withholds the answer only; the write is still logged.
    EXPECT_EQ(peer->writesTo(txUuid).size(), 1u);
    EXPECT_TRUE(recorder->values.empty());
    peer->setSilent(false);

    peer->refuseWrites(txUuid, AttErrorCode::writeNotPermitted);
    write(p, {0x02});
    loop.advance(200ms);
    EXPECT_TRUE(
        recorder->saw("write " + txUuid.toString() + " " + errorText(BleError::att(AttErrorCode::writeNotPermitted))));
    // The count includes the silent write before it: 0x01 and the refused 0x02.
    EXPECT_EQ(peer->writesTo(txUuid).size(), 2u) << "a refused write still reached the glasses";
    EXPECT_TRUE(recorder->values.empty());
    peer->refuseWrites(txUuid, std::nullopt);

    // An answer still due when the link drops never arrives, not even on the next link.
    write(p, {0x03});
    // Stops 5 ms short of the 20 ms echo, so the answer is still pending when the link drops.
    loop.advance(15ms);
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_EQ(peer->linkDowns, 1);
    EXPECT_TRUE(
        recorder->saw("disconnect Echo " + errorText(BleError::platform(BleErrorCode::peripheralDisconnected))));
    peer->setUnreachable(true);
    central->connect(p, {});
    loop.advance(5s);
    EXPECT_NE(p->state(), PeripheralState::connected);
    // Values were never cleared in this test, so this covers all three writes.
    EXPECT_TRUE(recorder->values.empty());
}

TEST_F(PeerBaseTest, APeerThatGoesSendsNothingLate)
{
    auto p = connect();
    ASSERT_NE(p, nullptr);
    write(p, {0x01});
    loop.advance(15ms);
    // Destroys the peer with its answer due in 5 ms; the next advance runs well past that moment.
    peer.reset();
    loop.advance(200ms);
    EXPECT_TRUE(recorder->values.empty());
}

} // namespace
