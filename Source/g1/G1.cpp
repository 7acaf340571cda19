/*
 * Drives a pair of glasses over two Bluetooth links, one for each arm. Commands enter through
 * queueChunks, wait in the command queue and are served one at a time by a loop that writes them
 * to the arms and tries again a limited number of times. Received packets enter through
 * handleNotification, which settles waiting acknowledgements, updates the store or passes audio
 * on. Both arms must answer the init command before the driver counts as ready, and heartbeats and
 * battery requests wait for that. cleanup sets stopped_, which the sending, receiving and
 * heartbeat paths check before they act.
 */
#include "vorlen/g1/G1.hpp"

#include "vorlen/g1/G1Bytes.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"

#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>

#include <chrono>
#include <cstdio>
#include <utility>

namespace vorlen::g1 {

namespace {

// A pause that a cancelled task cuts short without error.
awaitable<void> pause(Clock::duration delay)
{
    // A zero pause, such as the default lastFrameMs of BufferedCommand, returns at once without
    // setting up a timer.
    if (delay <= Clock::duration::zero())
        co_return;
    Timer timer(co_await asio::this_coro::executor);
    timer.expires_after(delay);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Longest wait for room to write without response; a link that never frees any has gone.
constexpr auto kRoomWaitLimit = std::chrono::seconds(1);

} // namespace

G1::G1(DriverHostPtr host)
    : SGCManager(std::string(DeviceTypes::G1)), host_(std::move(host)), heartbeatManager_(host_->runtime()),
      reconnectionManager_(host_->runtime()), storedArms_(host_->defaults())
{
    provideOwn<RgbLedCapability, ShutdownCapability, RebootCapability, ClearHoldCapability>(*this);
    provide<MicOffConfirmation>(micOff_);
}

std::shared_ptr<G1> G1::make(DriverHostPtr host)
{
    std::shared_ptr<G1> driver(new G1(std::move(host)));
    // Started here and not in the constructor, because both loops take weak_from_this, which is
    // empty until a shared_ptr owns the driver.
    driver->startHeartbeat();
    driver->startCommandProcessor();
    return driver;
}

G1::~G1()
{
    cleanup();
    Bridge::log("G1: Manager deinitialized");
}

void G1::cleanup()
{
    // A driver the device manager replaced or dropped must not go on writing keys or sending commands.
    if (stopped_)
        return;
    // A hold for a clear ends with the links: nothing is waited for any more.
    endLinkHold();
    // From here a second call returns early, and sends that resume because of the steps below read
    // the flag and give up instead of trying again.
    stopped_ = true;
    heartbeatManager_.stop();
    reconnectionManager_.stop();
    pendingBatteryRequest_.cancel();
    leftSubscription_.cancel();
    rightSubscription_.cancel();
    commandQueue_->close();
    // Resolves the waits with false, so a sendCommandToSide2 in progress ends without sitting out
    // its time-out.
    ackManager_.cancelAll();
    micOff_.linkLost();
    leftPipe_.reset();
    rightPipe_.reset();
    if (centralManager_) {
        centralManager_->stopScan();
        centralManager_->setDelegate({});
    }
    if (leftPeripheral_)
        leftPeripheral_->setDelegate({});
    if (rightPeripheral_)
        rightPeripheral_->setDelegate({});
}

void G1::forget()
{
    // While the links are held for a clear, or when a hold begins here, the arms stay connected
    // and the flag records that forgetting is still owed.
    if (holdingLinks_ || holdLinksForClear()) {
        forgetAfterHold_ = true;
        return;
    }
    forgetNow();
}

void G1::forgetNow()
{
    // Taken before the steps below drop the arms; it decides at the end whether the host hears of
    // a disconnection.
    const bool wasBooting = linkedButNotReady();
    // Set before the links are cancelled, since attemptSend and getBatteryStatus give up while it
    // is set.
    isDisconnecting_ = true;
    stopScan();
    heartbeatManager_.stop();
    reconnectionManager_.stop();
    if (centralManager_) {
        if (leftPeripheral_)
            centralManager_->cancelPeripheralConnection(leftPeripheral_);
        if (rightPeripheral_)
            centralManager_->cancelPeripheralConnection(rightPeripheral_);
    }
    forgetStoredArms();
    leftPeripheral_.reset();
    rightPeripheral_.reset();
    leftPipe_.reset();
    rightPipe_.reset();
    DEVICE_SEARCH_ID = "NOT_SET";
    if (centralManager_)
        centralManager_->setDelegate({});
    if (wasBooting)
        host_->reportDisconnection();
}

void G1::requestVersionInfo()
{
    Bridge::log("G1: requestVersionInfo - not supported on G1");
}

void G1::sendRgbLedControl(const std::string& requestId, const std::optional<std::string>&, const std::string&,
                           const std::optional<std::string>&, std::int64_t, std::int64_t, std::int64_t)
{
    Bridge::log("sendRgbLedControl - not supported on G1");
    // The request is still answered under its id, so the refusal can be matched to it.
    host_->events().sendRgbLedControlResponse(requestId, false, "device_not_supported");
}

void G1::setFullyBooted(bool value)
{
    host_->store().apply("glasses", "fullyBooted", value);
    if (!value) {
        // -1 stands for no reading. Both arms go back to it along with the stored level, so no old
        // level shows after a new start until each arm has reported again.
        host_->store().apply("glasses", "batteryLevel", -1);
        leftBatteryLevel_ = -1;
        rightBatteryLevel_ = -1;
    }
}

// --- Transport ---------------------------------------------------------------------------------------------------

void G1::queueChunks(std::vector<Bytes> chunks, bool sendLeft, bool sendRight, Clock::duration sleepAfterMs,
                     bool ignoreAck, Clock::duration chunkTimeMs, Clock::duration lastFrameMs,
                     std::function<void(bool acknowledged)> done)
{
    // Filled by position, so the order must match the fields of BufferedCommand; two swapped
    // pauses would still compile.
    BufferedCommand command{std::move(chunks), sendLeft,    sendRight,   sleepAfterMs,
                            ignoreAck,         chunkTimeMs, lastFrameMs, std::move(done)};
    // The observer has to run before the command is moved into the queue.
    if (commandObserver_)
        commandObserver_(command);
    commandQueue_->enqueue(std::move(command));
}

void G1::startCommandProcessor()
{
    // The loop holds the driver only while it serves a command, so a dropped driver ends with its queue.
    host_->runtime().spawn(
        [](std::weak_ptr<G1> weak, std::shared_ptr<CommandQueue> queue) -> awaitable<void> {
            // An empty result ends the loop: the queue was closed or the task cancelled. The next
            // command is taken only after processCommand returns, so two queued commands never
            // wait for an acknowledgement under the same key at once.
            while (auto command = co_await queue->dequeue()) {
                auto self = weak.lock();
                if (!self || self->stopped_)
                    break;
                co_await self->processCommand(std::move(*command));
            }
        }(weak_from_this(), commandQueue_),
        "G1 command processor");
}

awaitable<void> G1::processCommand(BufferedCommand command)
{
    using namespace asio::experimental::awaitable_operators;
    // attemptSend reads chunks.back(), which must not happen on an empty list, so such a command
    // is reported as failed here.
    if (command.chunks.empty()) {
        Bridge::log("G1: @@@ chunks was empty! @@@");
        if (command.done)
            command.done(false);
        co_return;
    }
    // With no arm selected nothing is sent and the result stays false.
    bool acknowledged = command.sendLeft || command.sendRight;
    if (command.sendLeft && command.sendRight) {
        // Both arms are served side by side and both results awaited; a false from one does not
        // stop the other. True from the left and false from the right reports false to done.
        const auto [left, right] = co_await (attemptSend(command, Side::left) && attemptSend(command, Side::right));
        acknowledged = left && right;
    } else if (command.sendLeft) {
        acknowledged = co_await attemptSend(command, Side::left);
    } else if (command.sendRight) {
        acknowledged = co_await attemptSend(command, Side::right);
    }
    if (command.done)
        command.done(acknowledged);
    co_await pause(command.waitTime > Clock::duration::zero() ? command.waitTime : std::chrono::milliseconds(8));
}

// Sends the command to one arm, at most MAX_SEND_ATTEMPTS times. An attempt writes the chunks
// before the last without response, then the last one, whose acknowledgement decides the result
// except for a heartbeat. An arm that is not connected or has no write characteristic ends the
// work at once with false, without using up the attempts.
awaitable<bool> G1::attemptSend(BufferedCommand command, Side side)
{
    int attempts = 0;
    bool success = false;
    while (attempts < MAX_SEND_ATTEMPTS && !success) {
        if (attempts > 0)
            Bridge::log(std::string("G1: trying again to send to:") + sideLetter(side) + ": " +
                        std::to_string(attempts));
        const auto peripheral = arm(side);
        // Taken anew for each attempt. sameLink compares linksLost_ as well as the pointer,
        // because the same peripheral object can come back on a new link.
        const auto link = linksLost_;
        const auto sameLink = [&] { return linksLost_ == link && arm(side) == peripheral; };
        if (isDisconnecting_ || stopped_)
            co_return false;
        if (!peripheral || peripheral->state() != PeripheralState::connected)
            co_return false;
        if (!getWriteCharacteristic(peripheral))
            co_return false;
        // A chunk the link had no room for fails the attempt, so the glasses never get a command with a hole in it;
        // the next attempt writes every chunk again. So does an arm that came back on a new link meanwhile: glasses
        // that restarted would get the rest of a command they never saw begin.
        bool whole = true;
        // Stops short of the last chunk: of three chunks, 0 and 1 go out here and 2 below. A
        // single chunk skips the loop.
        for (std::size_t i = 0; whole && i + 1 < command.chunks.size(); ++i) {
            if (!sameLink()) {
                whole = false;
                break;
            }
            whole = co_await sendCommandToSideWithoutResponse(command.chunks[i], side);
            if (whole)
                co_await pause(command.chunkTimeMs);
        }
        const Bytes& last = command.chunks.back();
        const int sequenceNumber = commandSequenceNumber(last);
        if (whole) {
            co_await pause(command.lastFrameMs);
            // Checked again after the pause, as the link may have gone while this coroutine slept.
            whole = sameLink();
        }
        if (whole) {
            if (!last.empty() && last[0] == rawValue(Commands::BLE_REQ_HEARTBEAT)) {
                // A heartbeat counts as sent without waiting for its echo, so it is not written a
                // second time.
                success = true;
                co_await sendCommandToSideWithoutResponse(last, side);
            } else {
                success = co_await sendCommandToSide2(last, side, attempts, sequenceNumber);
            }
        }
        ++attempts;
        // Comes after the waits of this attempt, so a clean-up in the meantime leads neither to
        // another attempt nor to the reconnection timer.
        if (stopped_)
            co_return false;
        if (!success && attempts == MAX_SEND_ATTEMPTS) {
            Bridge::log("G1: ❌ Command timed out!");
            // Only the last failed attempt gets here; an earlier one goes round the loop again.
            startReconnectionTimer();
            co_return false;
        }
        if (success)
            stopReconnectionTimer();
    }
    co_return success;
}

// Looks the characteristic up afresh on each call. The result is null for no peripheral and for
// one whose listed services do not hold it, as before discovery; attemptSend then gives up on the
// arm.
std::shared_ptr<GattCharacteristic> G1::getWriteCharacteristic(const PeripheralPtr& peripheral) const
{
    if (!peripheral)
        return nullptr;
    for (const auto& service : peripheral->services()) {
        if (service->uuid() != UART_SERVICE_UUID)
            continue;
        for (const auto& characteristic : service->characteristics())
            if (characteristic->uuid() == UART_TX_CHAR_UUID)
                return characteristic;
    }
    return nullptr;
}

awaitable<bool> G1::sendCommandToSideWithoutResponse(Bytes chunk, Side side)
{
    auto peripheral = arm(side);
    auto characteristic = getWriteCharacteristic(peripheral);
    if (!characteristic)
        co_return true;
    // Wait for room rather than have the layer refuse the write. The arm's pipe serves its current peripheral and
    // characteristic, on the host's loop.
    auto& pipe = side == Side::left ? leftPipe_ : rightPipe_;
    // A pipe belongs to the peripheral and characteristic it was made with. Without this check,
    // chunks for an arm that came back with new objects would go to the old ones.
    if (!pipe || pipe->peripheral() != peripheral || pipe->characteristic() != characteristic)
        pipe = std::make_unique<WritePipe>(peripheral, characteristic, kRoomWaitLimit, host_->runtime());
    const auto error = co_await pipe->write(std::move(chunk));
    // A pipe let go (clean-up, another peripheral) ends the wait quietly; the attempt goes on and meets the lost
    // link at its next step.
    if (!error || error->is(BleErrorCode::operationCancelled))
        co_return true;
    if (!stopped_)
        Bridge::log(std::string("G1: ⚠️ chunk not written to ") + sideLetter(side) + ": " + error->description);
    co_return false;
}

void G1::isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral)
{
    // Wakes only the pipe of the peripheral that reports room; the other arm's pipe goes on
    // waiting for its own.
    for (const auto* pipe : {&leftPipe_, &rightPipe_})
        if (*pipe && (*pipe)->peripheral() == peripheral)
            (*pipe)->readyToSend();
}

// Writes the last chunk with response, then waits for the glasses' own acknowledgement, which
// arrives as a notification and reaches the wait through handleAck. The Bluetooth write response
// alone does not count as success. The time allowed depends on the attempt number.
awaitable<bool> G1::sendCommandToSide2(Bytes chunk, Side side, int attemptNumber, int sequenceNumber)
{
    const auto start = Clock::now();
    auto peripheral = arm(side);
    auto characteristic = getWriteCharacteristic(peripheral);
    if (!peripheral || !characteristic) {
        Bridge::log("G1: ⚠️ peripheral/characteristic not found, resuming immediately");
        co_return false;
    }
    // handleAck builds its key with the same function. Both sides must agree on the arm and the
    // sequence number, or the reply finds no wait.
    const std::string key = ackKey(side, sequenceNumber);
    const std::uint8_t opcode = chunk.empty() ? 0 : chunk[0];
    // Named, not temporaries in the awaited call: GCC destroys such temporaries twice in a coroutine.
    std::function<void()> onRegistered = [peripheral, characteristic, chunk] {
        // Writes to the arm and characteristic checked above, which the captures keep alive, and
        // not to whatever the arm has become by then.
        peripheral->writeValue(chunk, characteristic, WriteType::withResponse);
    };
    std::function<void()> onTimeout = [key, start] {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        Bridge::log("G1: ⚠️ ACK timeout for " + key + " after " + ms + "ms");
    };
    const bool acknowledged =
        co_await ackManager_.waitForAck(key, opcode, std::chrono::milliseconds(ackTimeoutMs(attemptNumber)),
                                        std::move(onRegistered), std::move(onTimeout));
    co_return acknowledged;
}

void G1::handleAck(const PeripheralPtr& from, bool success, int sequenceNumber, std::uint8_t opcode)
{
    // A refusal settles nothing: the wait runs into its time-out, and attemptSend then tries again
    // if attempts remain.
    if (!success)
        return;
    const Side side = (from && from == leftPeripheral_) ? Side::left : Side::right;
    ackManager_.receiveAck(ackKey(side, sequenceNumber), opcode);
}

// --- Received packets --------------------------------------------------------------------------------------------

void G1::handleNotification(const PeripheralPtr& from, const Bytes& data)
{
    if (stopped_ || data.empty())
        return;
    const std::uint8_t opcode = data[0];
    const auto packet = parseReceivedPacket(data);
    if (std::holds_alternative<UnhandledPacket>(packet)) {
        Bridge::log("G1: received from G1(not handled): " + hexEncodedString(data));
    } else if (const auto* ack = std::get_if<AckPacket>(&packet)) {
        handleAck(from, ack->success, ack->sequenceNumber, ack->opcode);
    } else if (const auto* init = std::get_if<InitReplyPacket>(&packet)) {
        // This reply does two jobs: it settles the wait of the init command, with -1 for no
        // sequence number, and sets the readiness of the arm that sent it.
        handleAck(from, init->success, -1, opcode);
        handleInitResponse(from, init->success);
    } else if (const auto* battery = std::get_if<BatteryPacket>(&packet)) {
        handleAck(from, true, -1, opcode);
        applyBattery(from, battery->level);
    } else if (const auto* echo = std::get_if<HeartbeatEchoPacket>(&packet)) {
        Bridge::log("heartbeatCounter: " + std::to_string(heartbeatCounter_) +
                    " data[1]: " + std::to_string(echo->value));
        // An echo that does not match the current counter passes false, which handleAck drops.
        handleAck(from, heartbeatEchoMatches(echo->value, heartbeatCounter_), -1, opcode);
    } else if (const auto* mic = std::get_if<MicAudioPacket>(&packet)) {
        host_->deliverMicLc3(mic->lc3, static_cast<std::int64_t>(AUDIO_FRAME_SIZE));
    } else if (const auto* event = std::get_if<DeviceEventPacket>(&packet)) {
        // The steps run in the order given; the visit hands each stored value to the store in its
        // own type.
        for (const auto& step : deviceEventSteps(*event)) {
            if (const auto* log = std::get_if<LogStep>(&step)) {
                Bridge::log(log->line);
            } else {
                const auto& store = std::get<StoreStep>(step);
                std::visit([&](auto value) { host_->store().apply("glasses", store.key, value); }, store.value);
            }
        }
    }
}

void G1::handleInitResponse(const PeripheralPtr& from, bool success)
{
    // The empty value leaves the other arm's readiness as it was, and a packet from neither known
    // arm changes nothing.
    if (from && from == leftPeripheral_)
        setReadiness(success, std::nullopt);
    else if (from && from == rightPeripheral_)
        setReadiness(std::nullopt, success);
}

// Joins the readiness of the two arms into one state. The battery request and the restoring run
// only on the change to both ready: with the left ready, a good reply from the right sets cameUp,
// while a repeated reply later leaves it false. If either arm is not ready, fullyBooted and
// connected are stored as false and the battery readings are cleared.
void G1::setReadiness(std::optional<bool> left, std::optional<bool> right)
{
    const bool wasLeft = leftReady_, wasRight = rightReady_;
    if (left) {
        leftReady_ = *left;
        if (!wasLeft && leftReady_)
            Bridge::log("Left ready!");
    }
    if (right) {
        rightReady_ = *right;
        if (!wasRight && rightReady_)
            Bridge::log("Right ready!");
    }
    const bool ready = leftReady_ && rightReady_;
    const bool cameUp = ready && !(wasLeft && wasRight);
    // Read before the readiness reaches the kit, whose own microphone choice may switch it on for a new link.
    const bool micLeftOn = cameUp && micFlagOn();
    setFullyBooted(ready);
    host_->store().apply("glasses", "connected", ready);
    if (ready) {
        stopReconnectionTimer();
        if (cameUp) {
            getBatteryStatus();
            restoreGlassesState(micLeftOn);
        }
    }
}

bool G1::micFlagOn() const
{
    const auto value = host_->store().get("glasses", "micEnabled");
    // A missing entry or one of another type counts as off.
    return value && value->is_boolean() && value->get<bool>();
}

void G1::restoreGlassesState(bool micLeftOn)
{
    // The microphone and the picture belong to the glasses, not to one link: glasses that restarted have neither.
    if (micLeftOn) {
        Bridge::log("G1: microphone on again after reconnection");
        // Goes to the right arm only.
        queueChunks({micPacket(true)}, false, true);
    } else if (micMayRecord_ && !micFlagOn()) {
        // A switch-off the lost link never carried: the arms record on for a kit that no longer listens.
        setMicEnabled(false);
    }
    // The kit draws for a driver new to the glasses itself; after this driver's own reconnection it asks.
    if (std::exchange(wasReadyBefore_, true))
        host_->requestDisplayRefresh();
}

void G1::sendInitCommand(const PeripheralPtr& to)
{
    // Addresses just the given arm. Its reply returns through handleInitResponse, so each arm
    // becomes ready on its own.
    if (to && to == leftPeripheral_)
        queueChunks({initPacket()}, true, false);
    else if (to && to == rightPeripheral_)
        queueChunks({initPacket()}, false, true);
}

void G1::applyBattery(const PeripheralPtr& from, std::uint8_t level)
{
    if (from && from == leftPeripheral_) {
        if (leftBatteryLevel_ != level) {
            Bridge::log("G1: Left glass battery: " + std::to_string(level) + "%");
            leftBatteryLevel_ = level;
        }
    } else if (from && from == rightPeripheral_) {
        if (rightBatteryLevel_ != level) {
            Bridge::log("G1: Right glass battery: " + std::to_string(level) + "%");
            rightBatteryLevel_ = level;
        }
    }
    // The lower arm stands for the pair. Left 80 with right still at -1 gives -1, so no level
    // shows yet; once the right reports 75 the result is 75.
    const std::int64_t lower = std::min(leftBatteryLevel_, rightBatteryLevel_);
    if (batteryLevel() != lower)
        host_->store().apply("glasses", "batteryLevel", lower);
}

// --- Heartbeat and battery ---------------------------------------------------------------------------------------

void G1::startHeartbeat()
{
    // The weak pointer keeps the heartbeat from holding the driver alive; a beat after the driver
    // has gone does nothing.
    heartbeatManager_.start([weak = weak_from_this()]() -> awaitable<void> {
        if (auto self = weak.lock())
            self->sendHeartbeat();
        co_return;
    });
}

void G1::sendHeartbeat()
{
    if (stopped_)
        return;
    // Advances on every beat, even before the glasses are ready, because the battery schedule
    // below reads it too. The packet must carry the new value, as echoes are compared with this
    // field.
    heartbeatCounter_ = nextHeartbeatCounter(heartbeatCounter_);
    if (fullyBooted())
        queueChunks({heartbeatPacket(heartbeatCounter_)});
    if (batteryRequestDue(static_cast<int>(leftBatteryLevel_), static_cast<int>(rightBatteryLevel_),
                          heartbeatCounter_)) {
        // The request follows half a second after the beat. Readiness may change in that time, so
        // getBatteryStatus checks it again when it runs.
        pendingBatteryRequest_ =
            DelayedWork::after(host_->runtime(), std::chrono::milliseconds(500), [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->getBatteryStatus();
            });
    }
}

void G1::getBatteryStatus()
{
    if (isDisconnecting_ || stopped_)
        return;
    // Reads the arms' own flags, which setReadiness updates before it calls here. The levels come
    // back later as packets and go through applyBattery.
    if (!(leftReady_ && rightReady_))
        return;
    Bridge::log("G1: getBatteryStatus()");
    queueChunks({batteryRequestPacket()});
}

} // namespace vorlen::g1
