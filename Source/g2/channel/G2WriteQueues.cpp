/*
 * Frames messages for the glasses and writes their packets to each arm at a fixed pace. The send
 * methods build packets through sendManager and append them to the queue of one arm or both;
 * startDrain then spawns a coroutine that pops, writes and pauses until the queue is empty, the
 * pipe is missing, a write fails or the generation changes. Queues and flags sit in a shared State
 * that a suspended loop holds only weakly. Nothing here is locked, so sends, clears and loops have
 * to run on the same thread.
 */
#include "vorlen/g2/channel/G2WriteQueues.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <boost/asio/redirect_error.hpp>

#include <string>
#include <utility>

namespace vorlen::g2 {

namespace {
// What is dropped unwritten tells its sender so.
void dropAll(std::deque<PendingWrite>& queue)
{
    // The queue is taken out before any callback runs, so one that sends again appends to the
    // emptied queue and not to the one being walked.
    for (auto& packet : std::exchange(queue, {}))
        if (packet.written)
            packet.written(false);
}
} // namespace

struct G2WriteQueues::State {
    Hooks hooks;
    std::deque<PendingWrite> queues[2]; // left, right
    // Raised while a loop of the current generation serves the arm; it keeps a second loop from
    // writing to the same arm and mixing up the packet order.
    bool draining[2] = {false, false};
    std::optional<double> bgcapDepthLogAt; // steady-clock seconds, shared by both arms

    explicit State(Hooks h) : hooks(std::move(h)) {}

    std::deque<PendingWrite>& queue(bool right) { return queues[right ? 1 : 0]; }
    bool& flag(bool right) { return draining[right ? 1 : 0]; }
};

G2WriteQueues::G2WriteQueues(Hooks hooks, Runtime& runtime)
    : runtime_(&runtime), state_(std::make_shared<State>(std::move(hooks)))
{
}

G2WriteQueues::~G2WriteQueues() = default;

void G2WriteQueues::sendToGlasses(const std::vector<Bytes>& packets, bool left, bool right,
                                  std::optional<std::int64_t> notificationEpoch, std::function<void(bool)> written)
{
    auto append = [&](bool toRight) {
        auto& queue = state_->queue(toRight);
        for (const auto& packet : packets)
            queue.push_back(PendingWrite{packet, notificationEpoch});
        // Only the right arm's last packet carries the callback: for a three-packet message it
        // rides on the third.
        if (toRight && written && !packets.empty())
            queue.back().written = std::move(written);
        startDrain(toRight);
    };
    if (right)
        append(true);
    if (left)
        append(false);
}

void G2WriteQueues::startDrain(bool right)
{
    if (state_->flag(right))
        return;
    // Raised before the spawn, so a further send starts no second loop even if this one has not
    // run yet.
    state_->flag(right) = true;
    const auto generation = state_->hooks.generation();
    runtime_->spawn(drainLoop(state_, right, generation), right ? "G2 drain R" : "G2 drain L");
}

void G2WriteQueues::clear()
{
    // With the flags down the next send may spawn a loop at once; an older one still sleeping
    // stays away from the queue only because its generation no longer matches.
    for (const bool right : {false, true}) {
        dropAll(state_->queue(right));
        state_->flag(right) = false;
    }
}

std::size_t G2WriteQueues::depth(bool right) const
{
    return state_->queue(right).size();
}

bool G2WriteQueues::draining(bool right) const
{
    return state_->flag(right);
}

awaitable<void> G2WriteQueues::drainLoop(std::weak_ptr<State> weak, bool right, std::uint64_t generation)
{
    Timer pace(co_await asio::this_coro::executor);
    for (;;) {
        WritePipe* pipe = nullptr;
        PendingWrite packet;
        {
            // This reference ends with the block, so the write below does not keep the state of a
            // destroyed owner alive.
            const auto state = weak.lock();
            // A loop of an older attempt leaves the queue and flag to the new one.
            if (!state || state->hooks.generation() != generation)
                co_return;
            auto& queue = state->queue(right);
            pipe = state->hooks.pipe(right);
            if (!pipe) {
                dropAll(queue);
                state->flag(right) = false;
                co_return;
            }
            if (queue.empty()) {
                state->flag(right) = false;
                co_return;
            }
            if (queue.size() > depthLogThreshold) {
                const double now = toSeconds(Clock::uptime());
                // At most one line a second for both arms together, however many packets wait.
                if (!state->bgcapDepthLogAt || now - *state->bgcapDepthLogAt >= 1.0) {
                    Bridge::log("BGCAP: g2 write queue depth=" + std::to_string(queue.size()) +
                                " side=" + (right ? "R" : "L") + " (draining, not blocked)");
                    state->bgcapDepthLogAt = now;
                }
            }
            packet = std::move(queue.front());
            queue.pop_front();
            // A packet queued under an epoch that has passed is discarded without a write, so the
            // loop goes on at once with no pause.
            if (packet.notificationEpoch && *packet.notificationEpoch != state->hooks.notificationEpoch())
                continue;
        }
        const auto error = co_await pipe->write(packet.data);
        if (error) {
            // Time may have passed during the write, so owner and generation are checked again
            // before the queue is touched.
            const auto state = weak.lock();
            if (!state || state->hooks.generation() != generation)
                co_return;
            // No room came (or the arm's pipe went): the packet goes back to the head of its queue, and the link's
            // ready-to-send report starts the drain again.
            state->queue(right).push_front(std::move(packet));
            // The packet is back before the flag drops, so the next drain resumes in order: if the
            // third of five failed, the queue is again third, fourth, fifth.
            state->flag(right) = false;
            if (error->is(BleErrorCode::outOfSpace))
                Bridge::log(std::string("G2: write to ") + (right ? "R" : "L") +
                            " waits for the link: " + error->description);
            co_return;
        }
        if (packet.written)
            packet.written(true);
        // The state is not held across the pause: the owner may go meanwhile.
        pace.expires_after(std::chrono::nanoseconds(writePaceNanos));
        boost::system::error_code ignored;
        // redirect_error turns a cancelled pause into an ignored code instead of an exception; the
        // loop then returns to its checks at the top.
        co_await pace.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

void G2WriteQueues::sendService(ServiceID service, std::span<const std::uint8_t> message, bool left, bool right,
                                bool reserveFlag, std::function<void(bool written)> written)
{
    // Framed once for both arms, so left and right queue the same packets under one sync id.
    sendToGlasses(sendManager.buildPackets(static_cast<std::uint8_t>(service), message, reserveFlag), left, right,
                  std::nullopt, std::move(written));
}

void G2WriteQueues::sendRidaRazCommand(std::span<const std::uint8_t> message, bool left, bool right,
                                       std::function<void(bool written)> written)
{
    sendService(ServiceID::ridaRaz, message, left, right, true, std::move(written));
}

void G2WriteQueues::sendDevSettingsCommand(std::span<const std::uint8_t> message, bool left, bool right)
{
    // The one service here sent without the reserve flag.
    sendService(ServiceID::deviceSettings, message, left, right, false);
}

void G2WriteQueues::sendNavigationCommand(std::span<const std::uint8_t> message)
{
    // The bare arguments are left, right and reserveFlag: this goes to the right arm alone.
    sendService(ServiceID::navigation, message, false, true, true);
}

void G2WriteQueues::sendG2SettingCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::g2Setting, message, false, true, true);
}

void G2WriteQueues::sendOnboardingCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::onboarding, message, false, true, true);
}

void G2WriteQueues::sendEvenAICommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::evenAI, message, false, true, true);
}

void G2WriteQueues::sendNotificationCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::notification, message, false, true, true);
}

void G2WriteQueues::sendMenuCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::menu, message, false, true, true);
}

void G2WriteQueues::sendGestureCtrlCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::gestureCtrl, message, false, true, true);
}

void G2WriteQueues::sendRidaRazCtrlCommand(std::span<const std::uint8_t> message)
{
    sendService(ServiceID::ridaRazCtrl, message, false, true, true);
}

void G2WriteQueues::sendDashboardCommand(std::span<const std::uint8_t> message)
{
    // Unlike the other commands that take only a message, this one goes to both arms.
    sendService(ServiceID::dashboard, message, true, true, true);
}

} // namespace vorlen::g2
