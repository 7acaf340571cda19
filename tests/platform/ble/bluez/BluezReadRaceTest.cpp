#include "BluezFixture.hpp"

#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

#include <optional>
#include <tuple>
#include <variant>

// Reads of a subscribed characteristic that meet notifications, time-outs and late answers: each read is answered
// once and each notification comes once, as it is sent.
namespace vorlen::testing {
namespace {

using Timeouts = bluez::BluezCentralManager;

class BluezReadRace : public BluezFixture {
protected:
    // Connected glasses whose battery level both reads and notifies, subscribed.
    void subscribed()
    {
        auto config = glasses();
        config.services[0].characteristics[2].properties =
            CharacteristicProperties::read | CharacteristicProperties::notify;
        peer = world->addPeripheral(config);
        p = connectTo(peer);
        ASSERT_TRUE(p);
        battery = characteristic(p, batteryUuid);
        p->setNotifyValue(true, battery);
        ASSERT_TRUE(waitFor([&] { return recorder->subscriptions.size() == 1; }));
        ASSERT_EQ(recorder->subscriptions[0], std::nullopt);
    }
    // A notification after everything else comes once, on its own.
    void notificationComesOnce()
    {
        auto before = recorder->values.size();
        ASSERT_TRUE(peer->notify(batteryUuid, Bytes{0x77}));
        ASSERT_TRUE(waitFor([&] { return recorder->values.size() > before; }));
        settle(std::chrono::milliseconds(50));
        ASSERT_EQ(recorder->values.size(), before + 1);
        EXPECT_EQ(recorder->values.back().bytes, Bytes{0x77});
        EXPECT_EQ(recorder->values.back().error, std::nullopt);
    }

    std::shared_ptr<sim::SimPeripheralPeer> peer;
    PeripheralPtr p;
    std::shared_ptr<GattCharacteristic> battery;
};

struct GivenUpReadCase {
    const char* name;
    std::optional<Bytes> meanwhile; // notified while both reads wait at BlueZ
    sim::SimReadResult answer;      // what the glasses finally answer
};

void PrintTo(const GivenUpReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluezGivenUpRead : public BluezReadRace, public ::testing::WithParamInterface<GivenUpReadCase> {};

TEST_P(BluezGivenUpRead, AReadAfterOneGivenUpGetsTheAnswerOnceAndTheLateAnswerIsNoNotification)
{
    ASSERT_NO_FATAL_FAILURE(subscribed());
    auto answer = GetParam().answer;
    peer->onRead(batteryUuid, [answer] { return answer; });
    fake->setReadsHeld(true);
    p->readValue(battery);
    settle(std::chrono::milliseconds(20));
    loop.advance(Timeouts::timeouts().gatt + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 1; }));
    EXPECT_EQ(recorder->values[0].error, BleError::platform(BleErrorCode::connectionTimeout));

    // The next read goes out while BlueZ still works on the first; BlueZ joins a read of the same offset to the one
    // under way (`characteristic_read_value`) and answers both after one Value change (`chrc_read_cb`).
    p->readValue(battery);
    settle(std::chrono::milliseconds(20));
    std::size_t expected = 1;
    if (auto value = GetParam().meanwhile) {
        ASSERT_TRUE(peer->notify(batteryUuid, *value));
        ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 2; }, std::chrono::milliseconds(3000)));
        EXPECT_EQ(recorder->values[1].bytes, *value);
        EXPECT_EQ(recorder->values[1].error, std::nullopt);
        expected = 2;
    }
    fake->releaseReads();
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == expected + 1; }));
    settle(std::chrono::milliseconds(200));
    ASSERT_EQ(recorder->values.size(), expected + 1);
    auto& read = recorder->values.back();
    if (auto* bytes = std::get_if<Bytes>(&answer)) {
        EXPECT_EQ(read.bytes, *bytes);
        EXPECT_EQ(read.error, std::nullopt);
    } else {
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_NE(read.error, std::nullopt);
    }
    ASSERT_NO_FATAL_FAILURE(notificationComesOnce());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BluezGivenUpRead,
    ::testing::Values(GivenUpReadCase{"late_bytes", std::nullopt, Bytes{0x56}},
                      GivenUpReadCase{"late_refusal", std::nullopt, AttErrorCode::readNotPermitted},
                      GivenUpReadCase{"notification_of_the_same_bytes_meanwhile", Bytes{0x56}, Bytes{0x56}},
                      GivenUpReadCase{"notification_meanwhile_then_refusal", Bytes{0x56},
                                      AttErrorCode::readNotPermitted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezReadRace, ANotificationJustAheadOfARefusedReadComesOnceAndTheReadFailsOnce)
{
    ASSERT_NO_FATAL_FAILURE(subscribed());
    // A refused read stores and signals nothing (`chrc_read_cb`): the Value change just before its error reply is the
    // notification, with the same bytes as the last read or not.
    for (Bytes value : {Bytes{0x55}, Bytes{0x66}}) {
        recorder->values.clear();
        peer->onRead(batteryUuid, [] { return sim::SimReadResult{AttErrorCode::insufficientAuthentication}; });
        fake->notifyAheadOfNextRead(batteryUuid, value);
        p->readValue(battery);
        ASSERT_TRUE(waitFor([&] { return recorder->values.size() >= 2; }));
        settle(std::chrono::milliseconds(100));
        ASSERT_EQ(recorder->values.size(), 2u);
        EXPECT_EQ(recorder->values[0].bytes, value);
        EXPECT_EQ(recorder->values[0].error, std::nullopt);
        EXPECT_TRUE(recorder->values[1].bytes.empty());
        EXPECT_NE(recorder->values[1].error, std::nullopt);
    }
    ASSERT_NO_FATAL_FAILURE(notificationComesOnce());
}

TEST_F(BluezReadRace, ANotificationWhileAReadWaitsComesAsSentAlsoWhereTheBusRefusesPeerCalls)
{
    ASSERT_NO_FATAL_FAILURE(subscribed());
    // A bus policy that lets through only what BlueZ itself exports.
    bus.setPolicy(PrivateBus::Policy::peerDenied);
    fake->setReadsHeld(true);
    p->readValue(battery);
    settle(std::chrono::milliseconds(20));
    for (Bytes value : {Bytes{0xA1}, Bytes{0xA2}}) {
        auto before = recorder->values.size();
        ASSERT_TRUE(peer->notify(batteryUuid, value));
        ASSERT_TRUE(waitFor([&] { return recorder->values.size() == before + 1; }, std::chrono::milliseconds(3000)))
            << "notification held back while the read waits";
        EXPECT_EQ(recorder->values.back().bytes, value);
        EXPECT_EQ(recorder->values.back().error, std::nullopt);
    }
    fake->releaseReads();
    ASSERT_TRUE(waitFor([&] { return recorder->values.size() == 3; }));
    EXPECT_EQ(recorder->values[2].bytes, Bytes{0x55});
    EXPECT_EQ(recorder->values[2].error, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(notificationComesOnce());
}

} // namespace
} // namespace vorlen::testing
