/*
 * Drives the fixture's peripheral through reads, writes, subscriptions and link reports, and
 * compares the text lines its delegate records with the expected ones. A request returns before
 * its answer: the answer waits in `loop` until the test polls, so a case asks, polls and then
 * takes the lines. Whether a request is refused depends on the link state, the peer's presence,
 * the table of known characteristics, the properties and the size of the value, which the cases
 * set directly.
 */
#include "CommonFixture.hpp"

using namespace vorlen;
using namespace vorlen::ble_common;
using namespace vorlen::ble_common::test;

namespace {

using P = CharacteristicProperties;

std::string platform(BleErrorCode code)
{
    return Lines::text(BleError::platform(code));
}

std::string att(AttErrorCode code)
{
    return Lines::text(BleError::att(code));
}

class PeripheralBaseTest : public CommonTest {
protected:
    // Starts every case on a live link, so a refusal for a missing connection comes only where a
    // case takes the link or the peer away. The base class must have made `peripheral` in its
    // constructor already, since it is used here, before any SetUp runs.
    PeripheralBaseTest() { peripheral->setState(PeripheralState::connected); }
};

TEST_F(PeripheralBaseTest, RequestsMeetTheSameRefusalsInOrder)
{
    // One way to ask, with the last word expected in the answer to a read, a write and a
    // subscription made under the same conditions.
    struct Case {
        const char* what;
        PeripheralState state;
        bool peerThere;
        bool owned;
        std::uint32_t properties;
        std::size_t size;
        std::string read, write, notify;
    };
    // The first three rows break one condition that all requests share, so the three answers
    // agree. The later rows vary the properties or the size, where the answers part: 513 bytes
    // fail the write alone, 512 pass, and a characteristic with only `indicate` can still be
    // subscribed to.
    const std::vector<Case> cases = {
        {"a link that is down", PeripheralState::disconnected, true, true, P::read | P::write | P::notify, 1,
         platform(BleErrorCode::notConnected), platform(BleErrorCode::notConnected),
         platform(BleErrorCode::notConnected)},
        {"a peer that is gone", PeripheralState::connected, false, true, P::read | P::write | P::notify, 1,
         platform(BleErrorCode::notConnected), platform(BleErrorCode::notConnected),
         platform(BleErrorCode::notConnected)},
        {"a characteristic of another link", PeripheralState::connected, true, false, P::read | P::write | P::notify,
         1, platform(BleErrorCode::invalidHandle), platform(BleErrorCode::invalidHandle),
         platform(BleErrorCode::invalidHandle)},
        {"a characteristic without the property", PeripheralState::connected, true, true, P::indicate, 1,
         att(AttErrorCode::readNotPermitted), att(AttErrorCode::writeNotPermitted), "ok"},
        {"a value longer than an attribute", PeripheralState::connected, true, true, P::read | P::write | P::notify,
         513, "ok", att(AttErrorCode::invalidAttributeValueLength), "ok"},
        {"the longest attribute", PeripheralState::connected, true, true, P::write | P::notify, 512,
         att(AttErrorCode::readNotPermitted), "ok", "ok"},
        {"neither notify nor indicate", PeripheralState::connected, true, true, P::read | P::write, 1, "ok", "ok",
         att(AttErrorCode::requestNotSupported)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peripheral->setState(c.state);
        peripheral->peerThere = c.peerThere;
        // The table holds raw pointers and the characteristic of the previous round is gone by
        // now. A leftover entry could match a new object at the same address and make the row with
        // `owned` false look owned.
        peripheral->table.clear();
        auto ch = std::make_shared<GattCharacteristic>(BleUuid::fromShort(0xFFF1), P(c.properties), 3, service);
        if (c.owned)
            peripheral->table.insert(ch.get());
        peripheral->readValue(ch);
        peripheral->writeValue(Bytes(c.size, 0x55), ch, WriteType::withResponse);
        peripheral->setNotifyValue(true, ch);
        // `take` has to leave the list empty for this to hold from the second round on.
        EXPECT_TRUE(lines->lines.empty()) << "answers come later, never inside the call";
        loop.poll();
        auto got = lines->take();
        // One answer per request, in the order asked. The indexes below rely on it, hence the
        // fatal check.
        ASSERT_EQ(got.size(), 3u);
        // Only the last word is compared, because the value and notify lines carry further words
        // before the result. The write line has none and is compared whole.
        EXPECT_EQ(got[0].substr(got[0].rfind(' ') + 1), c.read);
        EXPECT_EQ(got[1], "write " + c.write);
        EXPECT_EQ(got[2].substr(got[2].rfind(' ') + 1), c.notify);
    }
}

TEST_F(PeripheralBaseTest, AnAnswerSetsTheStateTheDelegateReads)
{
    auto ch = characteristic(P::read | P::notify);
    peripheral->readValue(ch);
    peripheral->setNotifyValue(true, ch);
    // The request alone changes nothing on the characteristic; its value appears with the answer,
    // during the poll.
    EXPECT_FALSE(ch->value());
    EXPECT_FALSE(ch->isNotifying());
    loop.poll();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"value 1 kept ok", "notify on ok"}));
    EXPECT_EQ(ch->value(), Bytes{0x2A});
}

TEST_F(PeripheralBaseTest, AWriteWithoutResponseThatMayNotGoIsDroppedWithALogLine)
{
    auto ch = characteristic(P::writeWithoutResponse);
    auto noWwr = characteristic(P::write);
    LogCapture capture;
    // The four writes differ in one condition each: 20 bytes is exactly the maximum and goes out,
    // 21 is one too many, then one byte meets a missing property, and at last one byte meets a
    // link that is down.
    peripheral->writeValue(Bytes(20, 1), ch, WriteType::withoutResponse);
    peripheral->writeValue(Bytes(21, 1), ch, WriteType::withoutResponse);
    peripheral->writeValue(Bytes(1, 1), noWwr, WriteType::withoutResponse);
    peripheral->setState(PeripheralState::disconnected);
    peripheral->writeValue(Bytes(1, 1), ch, WriteType::withoutResponse);
    EXPECT_EQ(peripheral->sent, std::vector<Bytes>{Bytes(20, 1)});
    const std::string to = "write without response to 12345678-0000-1000-8000-00805F9B34FB not sent: ";
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      to + "21 bytes exceed the maximum of 20",
                                      to + "characteristic does not take writes without response",
                                      to + BleError::platform(BleErrorCode::notConnected).description,
                                  }));
    // A write without response has no callback, not even when it is dropped, so the log is the one
    // place where the refusal shows.
    loop.poll();
    EXPECT_TRUE(lines->lines.empty());
}

TEST_F(PeripheralBaseTest, AFullWindowIsToldOnceThatItHasRoomAgain)
{
    // The first number is how many writes are outstanding, the second how many the window holds.
    // Three of four is not full, so falling to two is no news.
    peripheral->writeWithoutResponseQueued(3, 4);
    peripheral->writeWithoutResponseTaken(2, 4);
    loop.poll();
    EXPECT_TRUE(lines->lines.empty()) << "the window was never full";
    // Now the window fills. A report that still says four of four frees nothing, the step to three
    // gives the one "ready", and the step to two adds no second one.
    peripheral->writeWithoutResponseQueued(4, 4);
    peripheral->writeWithoutResponseTaken(4, 4);
    loop.poll();
    EXPECT_TRUE(lines->lines.empty()) << "still full";
    peripheral->writeWithoutResponseTaken(3, 4);
    peripheral->writeWithoutResponseTaken(2, 4);
    loop.poll();
    EXPECT_EQ(lines->take(), std::vector<std::string>{"ready"});
}

TEST_F(PeripheralBaseTest, LinkReportsGoThroughTheCentralAndDieWithThePeripheral)
{
    peripheral->reportConnected();
    // No error means a disconnect that was asked for or went well, which the line shows as "ok".
    peripheral->reportDisconnected(std::nullopt);
    peripheral->announceModifiedServices({service});
    loop.poll();
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"connect", "disconnect ok", "modified 1"}));

    auto ch = characteristic(P::read);
    peripheral->readValue(ch);
    // Dropped with the answer to the read still waiting in the loop. The poll that follows must
    // cope with the peripheral being gone and deliver nothing.
    peripheral.reset();
    loop.poll();
    EXPECT_TRUE(lines->lines.empty());
}

TEST_F(PeripheralBaseTest, ADelegateThatIsGoneHearsNothing)
{
    auto ch = characteristic(P::read);
    peripheral->readValue(ch);
    // The delegate goes while the answer is pending. `lines` is null from here on, so the
    // characteristic is what is left to check.
    lines.reset();
    loop.poll();
    // The state is still set for whoever reads it next.
    EXPECT_EQ(ch->value(), Bytes{0x2A});
}

} // namespace
