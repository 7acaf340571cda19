#pragma once

#include "vorlen/g1/AckManager.hpp"
#include "vorlen/g1/BufferedCommand.hpp"
#include "vorlen/g1/CommandQueue.hpp"
#include "vorlen/g1/G1Packets.hpp"
#include "vorlen/g1/G1QuickNotes.hpp"
#include "vorlen/g1/G1StoredArms.hpp"
#include "vorlen/g1/G1Text.hpp"
#include "vorlen/g1/HeartbeatManager.hpp"
#include "vorlen/g1/ReconnectionManager.hpp"
#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/platform/ble/WritePipe.hpp"

#include <boost/signals2/signal.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::g1 {

// The Even Realities G1 glasses: two arms, each its own peripheral, driven as one pair. Every command goes
// through one queue that serves the chosen arms side by side and waits for each arm's acknowledgement. Lives on
// the main loop; create it with make(), which starts its heartbeat and command loop. cleanup() and destruction
// end both, so a driver the device manager dropped sends nothing more.
class G1 final : public SGCManager,
                 public RgbLedCapability,
                 public ShutdownCapability,
                 public RebootCapability,
                 public ClearHoldCapability,
                 public CentralManagerDelegate,
                 public PeripheralDelegate,
                 public std::enable_shared_from_this<G1> {
public:
    static std::shared_ptr<G1> make(DriverHostPtr host = DriverHost::detached());
    ~G1() override;

    inline static const BleUuid UART_SERVICE_UUID = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    inline static const BleUuid UART_TX_CHAR_UUID = *BleUuid::parse("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    inline static const BleUuid UART_RX_CHAR_UUID = *BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");

    // --- What the G1 answers itself.
    bool hasMic() const override { return true; }
    void findCompatibleDevices() override;
    void connectById(const std::string& id) override;
    void stopScan() override;
    std::optional<std::string> getConnectedBluetoothName() override;
    bool holdsLinkForClear() const override { return holdingLinks_; }
    void disconnect() override;
    void forget() override;
    void cleanup() override;
    // Ends another driver's hold of these glasses' links for a clear, before this one looks for them.
    void didBecomeActive() override;
    void getBatteryStatus() override;
    void requestVersionInfo() override;
    void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                           const std::string& action, const std::optional<std::string>& color,
                           std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) override;

    // --- Text, settings and display content.
    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void setBrightness(std::int64_t level, bool autoMode) override;
    awaitable<bool> setBrightnessRaw(std::uint8_t level, bool autoMode = false);
    void clearDisplay() override;
    awaitable<void> sendText(std::string text) override;
    // At most one text starts per 0.3 s; a text inside the window waits and a newer one replaces it.
    awaitable<void> sendTextWall(std::string text) override;
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override;
    // One packet with the whole text, outside the throttle.
    void RN_sendText(const std::string& text);
    // Expects a finished 1-bit BMP file; the position and size are ignored. False when the text is not base64 or
    // the file holds no pixel data.
    awaitable<bool> displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height) override;
    awaitable<bool> sendBmp(Bytes bmpData);
    awaitable<bool> sendBmpCrcWithRetry(Bytes bmpData, bool sendLeft, bool sendRight, int maxAttempts,
                                        Clock::duration timeoutMs);
    void setDashboardPosition(std::int64_t height, std::int64_t depth) override;
    awaitable<bool> setDashboardPositionRaw(std::uint8_t height, std::uint8_t depth);
    void setHeadUpAngle(std::int64_t angle) override;
    awaitable<void> setHeadUpAngleRaw(std::uint8_t angle);
    // The packet of silent mode; the G1 takes no silent-mode command from the device manager.
    awaitable<void> setSilentModeAsync(bool enabled);
    void exit() override;
    // Leaves the current function on one arm at once, past the queue.
    void exitAllFunctions(const PeripheralPtr& to, const std::shared_ptr<GattCharacteristic>& characteristic);
    void sendShutdown() override;
    void sendReboot() override;
    // No dashboard of its own to show, and no ping the glasses answer.
    void showDashboard() override {}
    void ping() override {}

    // Quick notes: edits only change the published list; sendQuickNotesToGlasses sends the first four.
    const std::vector<QuickNote>& quickNotes() const { return quickNotes_; }
    boost::signals2::signal<void(const std::vector<QuickNote>&)> quickNotesChanged;
    awaitable<void> addQuickNote(std::string text);
    awaitable<void> updateQuickNote(std::string id, std::string newText);
    awaitable<void> removeQuickNote(std::string id);
    awaitable<void> clearQuickNotes();
    awaitable<void> createQuickNoteIfNeeded(std::string text);
    awaitable<void> sendQuickNotesToGlasses();

    // The notification whitelist of the built-in apps.
    void sendWhitelist();

    G1Text& textHelper() { return textHelper_; }
    std::uint8_t globalCounter() const { return globalCounter_; }
    std::int64_t frameSequence() const { return frameSequence_; }

    // --- The transport.
    void queueChunks(std::vector<Bytes> chunks, bool sendLeft = true, bool sendRight = true,
                     Clock::duration sleepAfterMs = Clock::duration::zero(), bool ignoreAck = false,
                     Clock::duration chunkTimeMs = std::chrono::milliseconds(8),
                     Clock::duration lastFrameMs = std::chrono::milliseconds(100),
                     std::function<void(bool acknowledged)> done = nullptr);
    // Sees every command as it is queued, with its options; for tests.
    void setCommandObserver(std::function<void(const BufferedCommand&)> observer)
    {
        commandObserver_ = std::move(observer);
    }
    void handleNotification(const PeripheralPtr& from, const Bytes& data);
    void setReadiness(std::optional<bool> left, std::optional<bool> right);
    void sendInitCommand(const PeripheralPtr& to);
    bool startScan();
    bool RN_connectGlasses();

    // --- State, for the kit and tests.
    const std::string& deviceSearchId() const { return DEVICE_SEARCH_ID; }
    bool leftReady() const { return leftReady_; }
    bool rightReady() const { return rightReady_; }
    std::int64_t leftBatteryLevel() const { return leftBatteryLevel_; }
    std::int64_t rightBatteryLevel() const { return rightBatteryLevel_; }
    std::uint8_t heartbeatCounter() const { return heartbeatCounter_; }
    bool isDisconnecting() const { return isDisconnecting_; }
    bool stopped() const { return stopped_; }
    void setFullyBooted(bool value);

    // --- Bluetooth callbacks.
    void didUpdateState(CentralManager& central) override;
    void didDiscover(CentralManager& central, const PeripheralPtr& peripheral, const AdvertisementData& data,
                     int rssi) override;
    void didConnect(CentralManager& central, const PeripheralPtr& peripheral) override;
    void didDisconnect(CentralManager& central, const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverServices(const PeripheralPtr& peripheral, const MaybeBleError& error) override;
    void didDiscoverCharacteristics(const PeripheralPtr& peripheral, const std::shared_ptr<GattService>& service,
                                    const MaybeBleError& error) override;
    void didModifyServices(const PeripheralPtr& peripheral,
                           const std::vector<std::shared_ptr<GattService>>& invalidated) override;
    void didUpdateValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                        const Bytes& value, const MaybeBleError& error) override;
    void didWriteValue(const PeripheralPtr& peripheral, const std::shared_ptr<GattCharacteristic>& characteristic,
                       const MaybeBleError& error) override;
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral) override;

private:
    explicit G1(DriverHostPtr host);
    DriverHostPtr host_;
    void startHeartbeat();
    void startCommandProcessor();

    // Transport.
    awaitable<void> processCommand(BufferedCommand command);
    // True when the arm acknowledged the command.
    awaitable<bool> attemptSend(BufferedCommand command, Side side);
    awaitable<bool> sendCommandToSide2(Bytes chunk, Side side, int attemptNumber, int sequenceNumber);
    // False when the link had no room for the chunk in time (or refused it).
    awaitable<bool> sendCommandToSideWithoutResponse(Bytes chunk, Side side);
    std::shared_ptr<GattCharacteristic> getWriteCharacteristic(const PeripheralPtr& peripheral) const;
    PeripheralPtr arm(Side side) const { return side == Side::left ? leftPeripheral_ : rightPeripheral_; }
    void handleAck(const PeripheralPtr& from, bool success, int sequenceNumber, std::uint8_t opcode);

    // Received packets.
    void handleInitResponse(const PeripheralPtr& from, bool success);
    bool micFlagOn() const;
    void restoreGlassesState(bool micLeftOn);
    void applyBattery(const PeripheralPtr& from, std::uint8_t level);
    void sendHeartbeat();

    // Link.
    // An arm whose discovery failed can never become ready on this link: ends it, so that the lost-arm path starts
    // over as after any dropped link.
    void endFailedDiscovery(const PeripheralPtr& peripheral, const std::string& step, const BleError& error);
    bool connectByUUID();
    void emitDiscoveredDevice(const std::string& name);
    void handleBluetoothState(ManagerState state);
    void startReconnectionTimer();
    void stopReconnectionTimer();
    void forgetStoredArms();

    // The user's disconnect and forget, and the hold that lets an unacknowledged clear reach the arms first.
    void disconnectNow();
    void forgetNow();
    bool holdLinksForClear();
    void endLinkHold();
    void clearSettled();
    static awaitable<void> holdLinksWhileClearGoes(std::shared_ptr<G1> self, std::uint64_t ticket);
    // Another driver has the kit's glasses state now, so this one no longer writes it.
    bool ownsGlassesState() const;
    bool linkedButNotReady() const;

    // Text throttle.
    void flushTextWall(const std::string& text, std::function<void(bool acknowledged)> done = nullptr);
    void cancelPendingThrottledText();
    void sendThrottledText();
    void publishQuickNotes();

    std::string DEVICE_SEARCH_ID = "NOT_SET";
    bool leftReady_ = false;
    bool rightReady_ = false;
    std::int64_t leftBatteryLevel_ = -1;
    std::int64_t rightBatteryLevel_ = -1;
    bool isDisconnecting_ = false;
    // Clears queued and not yet acknowledged (or given up); while one is, a disconnect holds the links.
    int clearsUnsettled_ = 0;
    bool holdingLinks_ = false;
    bool forgetAfterHold_ = false;
    bool disconnectAfterHold_ = false;
    std::uint64_t holdTicket_ = 0;
    // Both arms have been ready on an earlier link of this driver.
    bool wasReadyBefore_ = false;
    // Whether the arms may still record: from a switch-on until a switch-off they acknowledged.
    bool micMayRecord_ = false;
    // Arm links that ended; a command's attempt holds to the link it began on.
    std::uint64_t linksLost_ = 0;
    bool scanRequested_ = false;
    bool stopped_ = false;
    std::uint8_t heartbeatCounter_ = 0;
    std::int64_t writeCompletionCount_ = 0;

    std::function<void(const BufferedCommand&)> commandObserver_;
    G1Text textHelper_;
    std::optional<std::string> g1TextThrottlePending_;
    // Steady time of the last text of the throttled path; none until the first.
    std::optional<Clock::time_point> g1TextThrottleLastSent_;
    bool g1TextThrottleScheduled_ = false;
    static constexpr Clock::duration g1TextThrottleWindow = std::chrono::milliseconds(300);
    DelayedWork g1TextThrottleSend_;
    std::uint8_t globalCounter_ = 0;
    Clock::time_point lastFrameTime_ = Clock::now();
    std::int64_t frameSequence_ = 0;
    std::vector<QuickNote> quickNotes_;

    // On the host's loop, as are the driver's own timers and tasks.
    HeartbeatManager heartbeatManager_;
    std::shared_ptr<CommandQueue> commandQueue_ = std::make_shared<CommandQueue>();
    ReconnectionManager reconnectionManager_;
    AckManager ackManager_;
    // The right arm's acknowledgement of the microphone packet is the verdict on a switch-off.
    MicOffConfirmation micOff_{host_->runtime()};
    G1StoredArms storedArms_;
    DelayedWork pendingBatteryRequest_;
    // The half-second pause before each arm's descriptor step.
    DelayedWork leftSubscription_;
    DelayedWork rightSubscription_;

    std::shared_ptr<CentralManager> centralManager_;
    PeripheralPtr leftPeripheral_;
    PeripheralPtr rightPeripheral_;
    // Each arm's writes without response; made for the arm's current peripheral on its first chunk.
    std::unique_ptr<WritePipe> leftPipe_;
    std::unique_ptr<WritePipe> rightPipe_;
};

} // namespace vorlen::g1
