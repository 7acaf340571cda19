#pragma once

#include "vorlen/ar99/Ar99OtaImage.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vorlen::ar99 {

namespace Ar99OtaState {
inline constexpr int idle = 0;
inline constexpr int requesting = 1;
inline constexpr int negotiating = 2;
inline constexpr int waitingReady = 3;
inline constexpr int transferring = 4;
inline constexpr int completed = 6;
inline constexpr int failed = 7;
inline constexpr int pausedDisconnected = 8;
} // namespace Ar99OtaState

struct Ar99OtaCallbacks {
    std::function<void(std::int64_t offset, std::int64_t total, std::int64_t percent)> onProgress;
    std::function<void(bool)> onCompleted;
    std::function<void(int code, const std::string& message)> onError;
    std::function<void()> onCancelled;
    std::function<void()> onPausedWaitingReconnect = [] {};
};

// The link operations the update manager needs; the AR99 driver provides them.
class Ar99OtaGattTransport {
public:
    virtual ~Ar99OtaGattTransport() = default;
    // Turns on notifications of the update characteristic; once they are on, onOtaNotifyEnabled() follows.
    virtual bool enableOtaNotification() = 0;
    // One frame to the update characteristic, in the order given.
    virtual void sendOtaData(const Bytes& frame) = 0;
    // Answered by handleMtuNegotiatedForOta().
    virtual void requestMtu(std::int64_t size) = 0;
    virtual bool isBleConnected() = 0;
    // Frames handed over and not yet written. The manager hands a long burst over as these go, so that it never
    // holds a whole range of the image; a transport that writes at once holds none.
    virtual std::size_t queuedOtaFrames() { return 0; }
};

// Installs a firmware image on AR99 glasses: the handshake, the image ranges the glasses ask for, their verdict,
// a 5 s time-out on every step and a pause of up to 90 s when the link drops. Every update it accepts ends with a
// verdict (completed, an error, or cancelled): within stepTimeout of its last step while the glasses are linked,
// waiting for the update channel included, and within reconnectTimeout of a link loss, whenever it comes. The
// AR99 drivers of one host share one (Ar99GlassesUpdate); it runs on the loop it is made with.
class Ar99OtaManager : public std::enable_shared_from_this<Ar99OtaManager> {
public:
    static constexpr std::int64_t defaultBlockSize = 200;
    static constexpr std::int64_t requestedMtu = 247;
    static constexpr auto notifyToRequestDelay = std::chrono::milliseconds(1000);
    static constexpr auto mtuToUpgradeDelay = std::chrono::milliseconds(500);
    static constexpr auto stepTimeout = std::chrono::milliseconds(5000);
    static constexpr auto reconnectTimeout = std::chrono::milliseconds(90000);
    // Data frames of a burst handed to the transport ahead of its writes.
    static constexpr std::size_t burstWindow = 8;

    static std::shared_ptr<Ar99OtaManager> create(Runtime& runtime);

    void setTransport(const std::shared_ptr<Ar99OtaGattTransport>& transport) { transport_ = transport; }
    std::shared_ptr<Ar99OtaGattTransport> transport() const { return transport_.lock(); }
    void setCallback(std::optional<Ar99OtaCallbacks> callbacks) { callbacks_ = std::move(callbacks); }

    bool isOTAInProgress() const;
    bool isPausedWaitingReconnect() const { return state_ == Ar99OtaState::pausedDisconnected; }
    std::int64_t getProgress() const;
    int state() const { return state_; }
    std::int64_t blockSize() const { return blockSize_; }
    std::int64_t currentOffset() const { return currentOffset_; }

    // The file is opened, not read: its blocks are read as they are sent. A file larger than the glasses can take
    // (Ar99OtaImage::maximumSize) is refused unread.
    bool startOTA(const std::string& filePath);
    bool startOTA(Bytes data);
    void cancelOTA();
    void onBleDisconnected();
    void tryResumeOtaAfterGattReady();
    void onOtaNotifyEnabled();
    bool handleMtuNegotiatedForOta(bool success);
    void handleOTAResponse(std::span<const std::uint8_t> value);
    // The transport wrote frames: room for more of a burst.
    void onOtaRoom();
    // The transport could not carry a frame the update needs: the update ends once, with the message. False when
    // no update was running.
    bool handleTransportFailure(const std::string& message);

private:
    explicit Ar99OtaManager(Runtime& runtime) : runtime_(&runtime) {}

    void notifyError(int code, const std::string& message);
    void handleOTAFailure(int code, const std::string& message);
    void handleOTASuccess();
    void cleanupFirmware();
    void cancelTimeout() { timeoutItem_.cancel(); }
    void cancelReconnectTimeout() { reconnectTimeoutItem_.cancel(); }
    void startTimeout();
    void startReconnectTimeout();
    bool startImage(std::shared_ptr<const Ar99OtaImage> image);
    bool sendUpgradeRequest();
    void onMtuNegotiated();
    void sendOtaData(const Bytes& frame);
    void notifyProgress(std::int64_t offset, std::int64_t progress);
    bool isBluetoothConnected() const;
    bool hasImage() const { return image_ && firmwareSize_ > 0; }
    std::size_t queuedFrames() const;
    void continueBurst();
    bool awaitsFrame(std::uint8_t command) const;

    void handleUpgradeRequestResponse(std::optional<std::span<const std::uint8_t>> parameters);
    void handleNegotiationResponse(std::optional<std::span<const std::uint8_t>> parameters);
    void handleRequireImageData(std::optional<std::span<const std::uint8_t>> parameters);
    void handleValidateImageResponse(std::optional<std::span<const std::uint8_t>> parameters);
    void handleNegotiationResultResponse();
    void handleImageDataResponse(std::optional<std::span<const std::uint8_t>> parameters);

    Runtime* runtime_;
    std::weak_ptr<Ar99OtaGattTransport> transport_;
    std::optional<Ar99OtaCallbacks> callbacks_;
    DelayedWork timeoutItem_;
    DelayedWork reconnectTimeoutItem_;
    int state_ = Ar99OtaState::idle;
    std::shared_ptr<const Ar99OtaImage> image_;
    std::int64_t firmwareSize_ = 0;
    std::int64_t blockSize_ = defaultBlockSize;
    std::int64_t currentOffset_ = 0;
    bool otaNotifyEnabled_ = false;

    // Ranges the glasses asked for whose frames are not all handed over yet, in the order asked.
    struct Burst {
        std::int64_t next;
        std::int64_t end;
        std::int64_t sequence;
    };
    std::deque<Burst> bursts_;
    bool producing_ = false;
};

} // namespace vorlen::ar99
