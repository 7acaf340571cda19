#pragma once

#include "vorlen/live/LivePartOwner.hpp"
#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/live/channel/MessageChunkReassembler.hpp"
#include "vorlen/live/channel/VorlenLiveWriteQueue.hpp"
#include "vorlen/live/link/LiveLinkState.hpp"
#include "vorlen/live/network/LiveNotificationReceiver.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

// The camera glasses' message channel: the send path onto the acknowledged write queue, the receive path from
// notified bytes to JSON objects (framing, chunk and fragment reassembly), and the wire session with its
// negotiation of the binary protocol. Received messages go to its receiver; everything runs on the main loop.
class LiveMessageChannel : public LiveMessagePort {
public:
    // What the channel hands on: the received messages and the turns of the wire session. The driver's receive
    // dispatch.
    class Receiver {
    public:
        // A new wire session began: what was pushed on the old one goes out again.
        virtual void wireSessionStarted() = 0;
        // The peer's "wire_caps" named the feature for the first time on this session.
        virtual void wearTuningSupported() = 0;
        virtual void sendMicTuningSetting() = 0;
        // "glasses_ready", with the id whose ACK is owed once the handler started the new wire session.
        virtual void handleGlassesReadyMessage(const nlohmann::json& message, std::optional<std::int64_t> ackId) = 0;
        // Every other type; false when no handler took it.
        virtual bool dispatchMessage(const std::string& type, const nlohmann::json& message) = 0;
        // The "C" text of a wrapped reply that is no JSON object: a reply of the glasses' BES chip.
        // True when the reply was one the driver knows.
        virtual bool handleBesReply(const std::string& name, const nlohmann::json& message) = 0;
        virtual void processFilePacket(const FilePacketInfo& packet) = 0;

    protected:
        ~Receiver() = default;
    };
    // Told of the messages ("type"s) whose frames were dropped unwritten, as writes of an older wire session.
    class StaleWriteObserver {
    public:
        virtual void staleWritesDropped(const std::vector<std::string>& commands) = 0;

    protected:
        ~StaleWriteObserver() = default;
    };

    static constexpr std::int64_t bes2700MtuLimit = 509;
    static constexpr std::int64_t wireHandshakeMaxAttempts = 3;
    static constexpr Clock::duration wireHandshakeRetryGraceSeconds = std::chrono::seconds(5);
    // How often a "C" text that wraps further "C" texts is unwrapped and dispatched again.
    static constexpr int maxWrappedDispatchDepth = 4;

    // The writer and the handshake waits run on `runtime`; the parts named here outlive the channel.
    LiveMessageChannel(LivePartOwner& owner, LiveLinkState& link, Receiver& receiver, StaleWriteObserver& stale,
                       Runtime& runtime);
    // Each queued write asks `admission` first; without one every write is admitted. Set once, by the driver.
    void setWriteAdmission(LiveWriteAdmission& admission) { admission_ = &admission; }

    // ---- send path
    // True when every frame of the message was queued.
    bool sendJson(const nlohmann::json& message, bool wakeUp, bool requireAck, bool bridgeLogging) override;
    using LiveMessagePort::sendJson;
    // `command` is the message's "type", told when its frames are dropped as stale.
    bool sendJsonBinary(const std::string& jsonString, std::int64_t messageId, const std::string& trackingId,
                        bool wakeUp, bool requireAck, bool bridgeLogging, const std::string& command = {});
    // A command dictionary for the glasses' BES chip, framed and queued without an awaited ACK.
    bool sendRawQ417Command(const nlohmann::json& command, bool wakeUp) override;
    // The same, telling `completed` the link's confirmation of the frame's write, or why it was not written.
    bool sendRawQ417Command(const nlohmann::json& command, bool wakeUp,
                            std::function<void(const std::optional<std::string>& error)> completed);
    void queueSend(Bytes data, const std::string& id, std::optional<BleWriteTrace> trace = std::nullopt,
                   const std::string& command = {},
                   std::function<void(const std::optional<std::string>& error)> completed = nullptr);
    void sendAckToGlasses(std::int64_t messageId);
    void sendBleMtuConfig();
    std::int64_t pendingBleCommandCount() const;
    void resetPendingAckState(const std::string& reason);
    // Drops every queued write; the pending one keeps its wait.
    void removeQueuedWrites() override;
    // A failed write of the pending item is traced; it stays pending until its ACK or time-out.
    void traceWriteCallbackError(const std::string& error);

    // ---- receive path
    // One notified value or L2CAP frame from the glasses.
    void processReceivedData(std::span<const std::uint8_t> data) override;

    // ---- wire session and negotiation
    void resetWireNegotiationState();
    void parsePeerWireCaps(const nlohmann::json& message);
    void maybeSendWireHandshake();
    std::int64_t wireSessionGeneration() const override { return wireSessionGeneration_; }
    bool isNewVersion() const { return isNewVersion_; }
    void setNewVersion(bool newVersion) { isNewVersion_ = newVersion; }
    bool useBinaryWireProtocol() const { return useBinaryWireProtocol_; }
    bool peerQ417Le() const { return peerQ417Le_; }
    bool peerFilePayloadV2() const { return peerFilePayloadV2_; }
    bool peerWearTuning() const { return peerWearTuning_; }
    bool peerMicTuning() const { return peerMicTuning_; }

private:
    class WriteLink;

    // The channel as long as its driver lives; empty when the driver is not held by a shared pointer.
    std::weak_ptr<LiveMessageChannel> weakSelf() const;
    VorlenLiveWriteQueue& writeQueue();
    BleWriteTrace createBleWriteTrace(const OutgoingBleCommandTraceInfo& info, std::optional<std::string> chunkId,
                                      std::optional<std::int64_t> chunkIndex, std::optional<std::int64_t> totalChunks,
                                      std::optional<std::int64_t> payloadBytes, std::int64_t packedBytes, bool wakeup,
                                      bool chunked);
    nlohmann::json compactWireJson(const nlohmann::json& message) const;
    std::optional<nlohmann::json> expandCompactWireJson(const nlohmann::json& message) const;
    void processQ417ProtocolData(std::span<const std::uint8_t> frame);
    void processJsonMessage(std::string_view text, int depth = 0);
    void processChunkedJsonObject(const nlohmann::json& message, int depth);
    void processJsonObject(const nlohmann::json& message, int depth = 0);
    void processQ417JsonMessage(const nlohmann::json& message, int depth);
    void sendWireHandshake();
    void handlePeerWireHandshake();
    void activateBinaryWireV2Session(const std::string& logMessage);
    void processBinaryWireFrame(std::span<const std::uint8_t> frame);
    void logWireMetrics(std::int64_t payloadBytes, std::int64_t wireBytes, std::int64_t packetCount,
                        std::int64_t protocolVersion, const std::string& direction, bool bridgeLogging);

    LivePartOwner& owner_;
    LiveLinkState& link_;
    Receiver& receiver_;
    StaleWriteObserver& stale_;
    LiveWriteAdmission* admission_ = nullptr;
    Runtime& runtime_;
    std::shared_ptr<VorlenLiveWriteQueue> writeQueue_;
    MessageChunkReassembler incomingChunkReassembler_;
    std::int64_t globalMessageId_ = 0;
    std::int64_t bleWriteTraceSequence_ = 0;
    std::int64_t wireSessionGeneration_ = 0;
    bool isNewVersion_ = false;
    bool peerQ417Le_ = false;
    bool useBinaryWireProtocol_ = false;
    std::int64_t peerWireProtocolVersion_ = 0;
    bool wireHandshakeQueued_ = false;
    std::int64_t wireHandshakeAttempts_ = 0;
    std::int64_t wireHandshakeSentGeneration_ = -1;
    bool peerWireCapsBinary_ = false;
    bool peerFilePayloadV2_ = false;
    bool peerWearTuning_ = false;
    bool peerMicTuning_ = false;
    DelayedWork wireHandshakeWait_;
};

} // namespace vorlen::live
