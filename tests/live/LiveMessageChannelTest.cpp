#include "vorlen/live/channel/LiveMessageChannel.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A driver in miniature: it holds the channel as a member and is the link, the receiver and the owner the
// channel is given, as the camera-glasses driver does with its parts. What reached the link is kept outside, so it
// can be read after the driver is gone.
struct Holder : std::enable_shared_from_this<Holder>,
                LivePartOwner,
                LiveLinkState,
                LiveMessageChannel::Receiver,
                LiveMessageChannel::StaleWriteObserver {
    Holder(Runtime& runtime, std::vector<Bytes>& writes) : writes(writes), channel(*this, *this, *this, *this, runtime)
    {
    }
    std::shared_ptr<void> ownerHandle() override { return weak_from_this().lock(); }
    const std::string& connectionState() const override { return state; }
    int currentMtu() const override { return 185; }
    bool isKilled() const override { return false; }
    const PeripheralPtr& connectedPeripheral() const override { return peripheral; }
    const std::shared_ptr<GattCharacteristic>& txCharacteristic() const override { return characteristic; }
    const std::shared_ptr<GattCharacteristic>& rxCharacteristic() const override { return characteristic; }
    const std::shared_ptr<VorlenLiveNotificationIngress>& ingress() const override { return notifications; }
    bool writeWithResponse(const Bytes& data) override
    {
        writes.push_back(data);
        return true;
    }
    void wireSessionStarted() override {}
    void wearTuningSupported() override {}
    void sendMicTuningSetting() override {}
    void handleGlassesReadyMessage(const json&, std::optional<std::int64_t>) override {}
    bool dispatchMessage(const std::string&, const json&) override { return true; }
    bool handleBesReply(const std::string&, const json&) override { return true; }
    void processFilePacket(const FilePacketInfo&) override {}
    void staleWritesDropped(const std::vector<std::string>&) override {}

    std::string state = "CONNECTED";
    PeripheralPtr peripheral;
    std::shared_ptr<GattCharacteristic> characteristic;
    std::shared_ptr<VorlenLiveNotificationIngress> notifications = std::make_shared<VorlenLiveNotificationIngress>();
    std::vector<Bytes>& writes;
    LiveMessageChannel channel;
};

class LiveMessageChannelTest : public ::testing::Test {
protected:
    LiveMessageChannelTest() { Clock::setWallMillis(1'700'000'000'000); }
    TestLoop loop;
    LogCapture log;
    std::vector<Bytes> writes;
};

// The phone's clock set forward a day while a write waits its turn: the write's trace shows no queue delay.
TEST_F(LiveMessageChannelTest, AClockJumpWhileAWriteWaitsIsNoQueueDelay)
{
    auto holder = std::make_shared<Holder>(loop.runtime(), writes);
    holder->channel.setNewVersion(true);
    ASSERT_TRUE(holder->channel.sendJson({{"type", "ping"}}, false, true, true));
    Clock::setWallMillis(Clock::wallMillis() + 86'400'000);
    loop.advance(150ms);
    ASSERT_FALSE(writes.empty());
    EXPECT_FALSE(log.contains("queue_delay"));
}

// The writer, the acknowledgement waits and the handshake's retry wait hold the driver only weakly: letting go
// of it ends them, and nothing written after that reaches the link.
TEST_F(LiveMessageChannelTest, WorkLeftOnTheLoopEndsWithTheDriverThatHoldsTheChannel)
{
    auto holder = std::make_shared<Holder>(loop.runtime(), writes);
    auto& channel = holder->channel;
    channel.setNewVersion(true);
    channel.parsePeerWireCaps({{"wire_caps", {{"binary", true}}}});
    channel.maybeSendWireHandshake();
    ASSERT_TRUE(channel.sendJson({{"type", "ping"}}, false, true, true));
    ASSERT_TRUE(channel.sendJson({{"type", "ping"}}, false, true, true));
    loop.advance(150ms);
    const auto writtenWhileHeld = writes.size();
    ASSERT_GE(writtenWhileHeld, 1u);
    ASSERT_LT(writtenWhileHeld, 3u);

    std::weak_ptr<Holder> weak = holder;
    holder.reset();
    EXPECT_TRUE(weak.expired());
    loop.advance(20s);
    EXPECT_EQ(writes.size(), writtenWhileHeld);
}

// A channel whose driver is not held by a shared pointer has nothing to keep alive its work: it writes nothing.
TEST_F(LiveMessageChannelTest, ADriverNotHeldBySharedPointerWritesNothing)
{
    Holder holder(loop.runtime(), writes);
    ASSERT_TRUE(holder.channel.sendJson({{"type", "ping"}}, false, false, true));
    loop.advance(1s);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(holder.channel.pendingBleCommandCount(), 0);
}

} // namespace
} // namespace vorlen::live
