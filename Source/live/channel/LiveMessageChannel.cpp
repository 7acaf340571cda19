// The camera glasses' message channel: the send path onto the write queue, the receive path from notified bytes
// to JSON objects, and the negotiation of the binary wire protocol.
#include "vorlen/live/channel/LiveMessageChannel.hpp"

#include "vorlen/live/wire/BleJsonCompact.hpp"
#include "vorlen/live/wire/BleWireProtocol.hpp"
#include "vorlen/live/wire/MessageChunker.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/BleTraceLogger.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace vorlen::live {

namespace {

using nlohmann::json;

// Frames outgoing JSON for the write queue and turns notified bytes back into JSON objects for
// receiver_. sendJson picks binary fragments, chunks or a single text frame, and all of them leave
// through queueSend. Incoming frames are sorted by type and meet in processJsonObject, which is
// entered again for wrapped and chunked messages up to a depth limit. Both directions follow the
// negotiated flags, chiefly isNewVersion_, useBinaryWireProtocol_ and peerQ417Le_.
// resetWireNegotiationState opens a new epoch by raising wireSessionGeneration_, which makes
// handshake replies and timers of the previous one void.
void transportLog(const std::string& text, bool bridgeLogging)
{
    if (bridgeLogging)
        Bridge::log(text);
    else
        Log::write(LogLevel::info, Log::kitSubsystem, "VorlenLive", text);
}

// Addresses that carry keys or lead to the user's uploads, besides what the trace logger already hides.
json hideAddresses(json value)
{
    // Walks objects and arrays at any depth and works on its own copy, so the message being sent
    // keeps its addresses. {"photo":{"uploadUrl":"x"}} becomes
    // {"photo":{"uploadUrl":"<redacted>"}}; the whole value under such a key is replaced, whatever
    // its type.
    if (value.is_object()) {
        for (auto& [key, inner] : value.items()) {
            if (key == "webhookUrl" || key == "uploadUrl")
                inner = "<redacted>";
            else
                inner = hideAddresses(std::move(inner));
        }
    } else if (value.is_array()) {
        for (auto& inner : value)
            inner = hideAddresses(std::move(inner));
    }
    return value;
}

} // namespace

// The write queue's view of the channel, held weakly through the driver so a write in flight never outlives it.
class LiveMessageChannel::WriteLink : public VorlenLiveWriteQueue::Link {
public:
    explicit WriteLink(std::weak_ptr<LiveMessageChannel> channel) : channel_(std::move(channel)) {}
    std::int64_t wireSessionGeneration() const override
    {
        const auto c = channel_.lock();
        // -1 is the answer once the channel is gone. Generations are only counted upwards in this
        // code, and -1 is also the mark for an epoch without a handshake.
        return c ? c->wireSessionGeneration_ : -1;
    }
    bool isNewVersion() const override
    {
        const auto c = channel_.lock();
        return c && c->isNewVersion_;
    }
    std::int64_t currentMtu() const override
    {
        const auto c = channel_.lock();
        // 23 is the default ATT MTU of Bluetooth LE, the size a link has before a larger one is
        // negotiated.
        return c ? c->link_.currentMtu() : 23;
    }
    bool writeWithResponse(const Bytes& data) override
    {
        const auto c = channel_.lock();
        return c && c->link_.writeWithResponse(data);
    }
    bool writeWithResponse(const Bytes& data, std::function<void(const std::optional<std::string>&)> completed) override
    {
        const auto c = channel_.lock();
        // With the channel gone this returns false and the callback is not called from here, so
        // the return value is the only signal.
        return c && c->link_.writeWithResponse(data, std::move(completed));
    }
    void staleWritesDropped(const std::vector<std::string>& commands) override
    {
        const auto c = channel_.lock();
        if (c)
            c->stale_.staleWritesDropped(commands);
    }

private:
    std::weak_ptr<LiveMessageChannel> channel_;
};

LiveMessageChannel::LiveMessageChannel(LivePartOwner& owner, LiveLinkState& link, Receiver& receiver,
                                       StaleWriteObserver& stale, Runtime& runtime)
    : owner_(owner), link_(link), receiver_(receiver), stale_(stale), runtime_(runtime)
{
}

std::weak_ptr<LiveMessageChannel> LiveMessageChannel::weakSelf() const
{
    // Shares the driver's count, so the channel lives exactly as long as the driver that holds it.
    return owner_.partHandle(const_cast<LiveMessageChannel&>(*this));
}

VorlenLiveWriteQueue& LiveMessageChannel::writeQueue()
{
    // Created on first use and not in the constructor, because weakSelf() draws on the driver's
    // reference count.
    if (!writeQueue_)
        writeQueue_ = std::make_shared<VorlenLiveWriteQueue>(std::make_shared<WriteLink>(weakSelf()), runtime_);
    return *writeQueue_;
}

std::int64_t LiveMessageChannel::pendingBleCommandCount() const
{
    // Tests the pointer instead of calling writeQueue(), so that asking for the count does not
    // create a queue. The reset and removal methods below do the same.
    return writeQueue_ ? writeQueue_->pendingBleCommandCount() : 0;
}

// Common exit for every frame. It returns nothing, so a write refused by admission_ is reported
// through the callback alone, and the true returned by the send methods means that the frames were
// handed over, not that they were written. Without an admission_ object, every write goes on to
// the queue.
void LiveMessageChannel::queueSend(Bytes data, const std::string& id, std::optional<BleWriteTrace> trace,
                                   const std::string& command,
                                   std::function<void(const std::optional<std::string>& error)> completed)
{
    if (admission_ && !admission_->admitQueuedWrite()) {
        if (completed)
            completed(std::string("not admitted to the link"));
        return;
    }
    writeQueue().queueSend(std::move(data), id, std::move(trace), command, std::move(completed));
}

void LiveMessageChannel::resetPendingAckState(const std::string& reason)
{
    if (writeQueue_)
        writeQueue_->resetPendingAckState(reason);
}

void LiveMessageChannel::removeQueuedWrites()
{
    if (writeQueue_)
        writeQueue_->removeAll();
}

bool LiveMessageChannel::sendRawQ417Command(const json& command, bool wakeUp)
{
    return sendRawQ417Command(command, wakeUp, nullptr);
}

bool LiveMessageChannel::sendRawQ417Command(const json& command, bool wakeUp,
                                            std::function<void(const std::optional<std::string>& error)> completed)
{
    // The byte order follows what the peer has shown or announced so far. When packing fails, the
    // method returns false and the callback is not called.
    auto frame = Q417ProtocolUtils::packRawCommand(command, wakeUp, peerQ417Le_);
    if (!frame) {
        Bridge::log("LIVE: Failed to pack raw Q417 command");
        return false;
    }
    // No acknowledgement is awaited for the chip's commands.
    queueSend(std::move(*frame), "-1", std::nullopt, {}, std::move(completed));
    return true;
}

BleWriteTrace LiveMessageChannel::createBleWriteTrace(const OutgoingBleCommandTraceInfo& info,
                                                      std::optional<std::string> chunkId,
                                                      std::optional<std::int64_t> chunkIndex,
                                                      std::optional<std::int64_t> totalChunks,
                                                      std::optional<std::int64_t> payloadBytes,
                                                      std::int64_t packedBytes, bool wakeup, bool chunked)
{
    BleWriteTrace trace;
    // One counter serves all traces of this channel, so the chunks of one message get consecutive
    // numbers, and gaps or reordering show up in the trace.
    trace.sequence = bleWriteTraceSequence_++;
    trace.commandType = info.commandType;
    trace.requestId = info.requestId;
    trace.appId = info.appId;
    trace.messageId = info.messageId;
    trace.chunkId = std::move(chunkId);
    trace.chunkIndex = chunkIndex;
    trace.totalChunks = totalChunks;
    trace.payloadBytes = payloadBytes;
    trace.packedBytes = packedBytes;
    trace.wakeup = wakeup;
    trace.chunked = chunked;
    trace.queuedAtMs = static_cast<double>(Clock::wallMillis());
    trace.queuedAtUptime = Clock::uptime();
    return trace;
}

json LiveMessageChannel::compactWireJson(const json& message) const
{
    // Both flags are needed: until the binary protocol is active, messages go out with their keys
    // as they are.
    return useBinaryWireProtocol_ && isNewVersion_ ? BleJsonCompact::encode(message) : message;
}

std::optional<json> LiveMessageChannel::expandCompactWireJson(const json& message) const
{
    // An empty result means a compact form that cannot be decoded, and the caller drops the
    // message. Outside the binary protocol the object passes through unchanged.
    if (useBinaryWireProtocol_ && isNewVersion_)
        return BleJsonCompact::decodeIfSupported(message);
    return message;
}

bool LiveMessageChannel::sendJson(const json& message, bool wakeUp, bool requireAck, bool bridgeLogging)
{
    // Works on a copy, since the message id is added to it and the caller's object must stay as it
    // was.
    json copy = message;
    std::int64_t messageId = -1;
    std::string trackingId = "-1";
    // A message id is given only to objects that need an acknowledgement from a peer of the new
    // version; otherwise it stays -1 and the tracking id "-1". With a counter at 41, the message
    // gets "mId":41, is tracked as "41", and the next one gets 42. The number is used up even if a
    // later step fails.
    if (isNewVersion_ && requireAck && copy.is_object()) {
        messageId = globalMessageId_++;
        copy["mId"] = messageId;
        trackingId = std::to_string(messageId);
    }
    const auto wire = compactWireJson(copy);
    const auto text = MessageText::dump(wire);
    if (!text) {
        transportLog("LIVE: Error creating JSON: the message holds text that is not UTF-8", bridgeLogging);
        return false;
    }
    // Taken from the uncompacted copy, so traces and log lines show the full keys and not the wire
    // form.
    const auto info = BleWriteTracing::outgoingBleCommandTraceInfo(copy);
    BleTraceLogger::logJson("phone_to_glasses", "sdk_ble_command", &copy, static_cast<std::int64_t>(text->size()),
                            __FILE__, __func__, __LINE__, bridgeLogging);
    if (useBinaryWireProtocol_ && isNewVersion_)
        return sendJsonBinary(*text, messageId, trackingId, wakeUp, requireAck, bridgeLogging, info.commandType);

    // Serves only to measure the message with its wrapper for the chunking decision. The chunker
    // and packJson are both given the bare text.
    json wrapper = {{"C", *text}};
    if (wakeUp)
        wrapper["W"] = 1;
    const auto wrapped = MessageText::dump(wrapper).value_or("");
    const auto messageBytes = static_cast<std::int64_t>(text->size());
    if (MessageChunker::needsChunking(wrapped)) {
        transportLog("LIVE: Message exceeds threshold, chunking required", bridgeLogging);
        const auto chunks = MessageChunker::createChunks(*text, messageId, wakeUp);
        if (chunks.empty()) {
            transportLog("LIVE: Failed to create BLE chunks within Q417 packet limit", bridgeLogging);
            return false;
        }
        transportLog("LIVE: Sending " + std::to_string(chunks.size()) + " chunks", bridgeLogging);
        // The writer paces the frames, so all chunks are queued at once.
        const auto n = static_cast<std::int64_t>(chunks.size());
        for (std::int64_t i = 0; i < n; ++i) {
            const auto& chunk = chunks[static_cast<std::size_t>(i)];
            const auto chunkText = MessageText::dump(chunk);
            if (!chunkText) {
                transportLog("LIVE: Error creating JSON: a chunk could not be written", bridgeLogging);
                return false;
            }
            // Only the first chunk carries the wake-up flag, since the others follow directly
            // behind it.
            const bool chunkWake = wakeUp && i == 0;
            auto frame = Q417ProtocolUtils::packJson(*chunkText, chunkWake, peerQ417Le_).value_or(Bytes{});
            // Only the last chunk carries the tracking id, so one acknowledgement covers the whole
            // message. Three chunks of message 41 are queued as "-1", "-1" and "41".
            const std::string id = requireAck && i == n - 1 ? trackingId : "-1";
            auto trace = createBleWriteTrace(info, MessageFields::text(chunk, "id"), i, n,
                                             static_cast<std::int64_t>(chunkText->size()),
                                             static_cast<std::int64_t>(frame.size()), chunkWake, true);
            // Logged before the check for an empty frame, so a chunk that could not be packed
            // still leaves a trace, with 0 packed bytes.
            BleWriteTracing::logBleTrace("sdk_ble_chunk", "created", trace,
                                         {{"chunkJsonBytes", chunkText->size()}, {"messageBytes", messageBytes}});
            if (frame.empty())
                return false;
            queueSend(std::move(frame), id, std::move(trace), info.commandType);
        }
        transportLog("LIVE: All chunks queued for transmission", bridgeLogging);
        return true;
    }

    // Compares two optionals, so a message without a type is simply unequal and skips the line.
    if (MessageFields::text(copy, "type") == std::optional<std::string>("take_photo"))
        transportLog("LIVE: PHOTO PIPELINE BLE handoff — sendJson -> queueSend take_photo", bridgeLogging);
    std::string loggable;
    // A message with either key is logged by its command type alone. All others are logged in full
    // after sanitizing and after hideAddresses has replaced the addresses.
    if (copy.contains("password") || copy.contains("coreToken"))
        loggable = "<" + info.commandType + " with credentials omitted>";
    else
        loggable = MessageText::dump(hideAddresses(BleTraceLogger::sanitizeDictionary(copy))).value_or("");
    transportLog("LIVE: Sending data to glasses: " + loggable, bridgeLogging);
    auto frame = Q417ProtocolUtils::packJson(*text, wakeUp, peerQ417Le_).value_or(Bytes{});
    auto trace = createBleWriteTrace(info, std::nullopt, std::nullopt, std::nullopt, messageBytes,
                                     static_cast<std::int64_t>(frame.size()), wakeUp, false);
    BleWriteTracing::logBleTrace("sdk_ble_chunk", "created", trace, {{"messageBytes", messageBytes}});
    if (frame.empty())
        return false;
    queueSend(std::move(frame), trackingId, std::move(trace), info.commandType);
    return true;
}

bool LiveMessageChannel::sendJsonBinary(const std::string& jsonString, std::int64_t messageId,
                                        const std::string& trackingId, bool wakeUp, bool requireAck, bool bridgeLogging,
                                        const std::string& command)
{
    const auto payload = MessageText::bytesOf(jsonString);
    // The wire has 16 bits for the id, so the low ones are kept: 65541 becomes 5, and the -1 of a
    // message without an id becomes 65535.
    const auto fragmentId = static_cast<std::uint16_t>(static_cast<std::uint64_t>(messageId) & 0xFFFF);
    // A message that is not an object has no id even when an acknowledgement was asked for, and
    // then the fragments do not request one.
    const bool ackRequested = requireAck && messageId >= 0;
    const auto fragments = MessageChunker::createBinaryFragments(payload, fragmentId, wakeUp, ackRequested);
    if (fragments.empty()) {
        transportLog("LIVE: Failed to create binary wire fragments", bridgeLogging);
        return false;
    }
    // Sums the framed sizes, so the metrics show the cost of headers and marks next to the
    // payload's own size.
    std::int64_t wireBytes = 0;
    const auto n = fragments.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& f = fragments[i];
        auto frame = BleWireProtocol::packBinaryFragment(f.flags, f.msgId, f.fragIdx, f.fragCount, f.payload);
        if (!frame)
            return false;
        wireBytes += static_cast<std::int64_t>(frame->size());
        // As with chunks, the tracking id goes on the last fragment only. Fragments carry no write
        // trace; the metrics line after the loop describes the whole message.
        queueSend(std::move(*frame), requireAck && i == n - 1 ? trackingId : "-1", std::nullopt, command);
    }
    logWireMetrics(static_cast<std::int64_t>(payload.size()), wireBytes, static_cast<std::int64_t>(n), 2,
                   "phone_to_glasses", bridgeLogging);
    transportLog("LIVE: Binary v2 queued " + std::to_string(n) + " fragments, wireBytes=" + std::to_string(wireBytes),
                 bridgeLogging);
    return true;
}

void LiveMessageChannel::sendBleMtuConfig()
{
    const auto mtu = link_.currentMtu();
    // The smaller value wins, so the glasses are never told more than the link negotiated or than
    // the chip's limit. The MTU is read once, which keeps the message and the log line in
    // agreement.
    const auto effective = std::min<std::int64_t>(mtu, bes2700MtuLimit);
    sendJson({{"type", "set_ble_mtu"}, {"mtu", effective}, {"timestamp", Clock::wallMillis()}}, false, true, true);
    Bridge::log("LIVE: Sent BLE MTU config to glasses: negotiated=" + std::to_string(mtu) +
                ", BES2700 limit=" + std::to_string(bes2700MtuLimit) + ", effective=" + std::to_string(effective));
}

// Returns the channel to its state before negotiation, so text framing is used until the peer
// announces or shows more. Half-received chunks are discarded, as their remaining parts belong to
// the old session. isNewVersion_ is not touched here.
void LiveMessageChannel::resetWireNegotiationState()
{
    incomingChunkReassembler_.clear();
    peerWireProtocolVersion_ = 0;
    useBinaryWireProtocol_ = false;
    wireHandshakeQueued_ = false;
    wireHandshakeAttempts_ = 0;
    // Raised before receiver_ is told of the new session, so whatever it queues in response
    // belongs to the new epoch.
    ++wireSessionGeneration_;
    peerQ417Le_ = false;
    peerWireCapsBinary_ = false;
    peerFilePayloadV2_ = false;
    peerWearTuning_ = false;
    peerMicTuning_ = false;
    // Writes queued before the new epoch are dropped, the tuning and the wear query among them: send them again.
    receiver_.wireSessionStarted();
    BleJsonCompact::resetSession();
    // No handshake counts as sent in this epoch, so a late reply fails the comparison in
    // handlePeerWireHandshake.
    wireHandshakeSentGeneration_ = -1;
    wireHandshakeWait_.cancel();
}

// ---- receive path

void LiveMessageChannel::processReceivedData(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return;
    // Seven bytes are the smallest frame: "##", a type byte, two length bytes and "$$" with an
    // empty payload between them. The check also makes the fixed indices read later valid.
    if (data.size() >= 7 && data[0] == 0x23 && data[1] == 0x23) {
        processQ417ProtocolData(data);
        return;
    }
    // Data without a frame is accepted only when one notification holds a whole JSON object as
    // text; there is no joining of pieces here.
    if (data[0] != '{' || data.back() != '}' || !MessageText::isValidUtf8(data))
        return;
    processJsonMessage(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void LiveMessageChannel::processQ417ProtocolData(std::span<const std::uint8_t> frame)
{
    const auto type = frame[2];
    if (Q417ProtocolUtils::isFilePacketType(type)) {
        // A packet whose sum byte fails is dropped, so that the glasses' retransmission is taken instead.
        const auto packet = Q417ProtocolUtils::extractFilePacket(frame);
        if (packet && packet->isValid)
            receiver_.processFilePacket(*packet);
        else
            Bridge::log("Failed to extract or validate file packet");
        return;
    }
    if (type == Q417ProtocolUtils::CMD_TYPE_BINARY_MSG) {
        processBinaryWireFrame(frame);
        return;
    }
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300. A successful detection replaces this
    // value, and the byte order it finds is also used for packing later frames to the peer.
    std::size_t n = frame[3] + 256 * static_cast<std::size_t>(frame[4]);
    if (const auto detected = Q417ProtocolUtils::q417DetectStringLength(frame)) {
        n = detected->length;
        peerQ417Le_ = detected->isLE;
    }
    if (type != Q417ProtocolUtils::CMD_TYPE_STRING)
        return;
    // For a length of 300 the frame needs at least 307 bytes, with the payload at 5 to 304 and the
    // end marks at 305 and 306. Bytes after the marks are ignored.
    if (frame.size() < n + 7 || frame[n + 5] != 0x24 || frame[n + 6] != 0x24)
        return;
    const auto payload = frame.subspan(5, n);
    if (!MessageText::isValidUtf8(payload))
        return;
    processJsonMessage(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

void LiveMessageChannel::processJsonMessage(std::string_view text, int depth)
{
    auto read = readJson(text);
    if (!read.ok()) {
        Bridge::log("Error parsing JSON: " + read.error);
        return;
    }
    // Valid JSON that is not an object, such as an array or a number, is dropped without a log
    // line.
    if (read.value.is_object())
        processJsonObject(read.value, depth);
}

void LiveMessageChannel::processChunkedJsonObject(const json& message, int depth)
{
    const auto info = MessageChunker::getChunkInfo(message);
    if (!info) {
        Bridge::log("LIVE: Received malformed chunked message from glasses");
        return;
    }
    // Gives no text until the message is complete, so returning on an empty result is the normal
    // case for all but the final chunk.
    const auto text = incomingChunkReassembler_.addChunk(*info);
    if (!text)
        return;
    auto read = readJson(*text);
    if (!read.ok() || !read.value.is_object()) {
        Bridge::log("LIVE: Failed to parse reassembled chunked message");
        return;
    }
    // The reassembled message counts as one level deeper, so chunks within chunks run into the
    // same limit as nested wrappers.
    processJsonObject(read.value, depth + 1);
}

void LiveMessageChannel::processJsonObject(const json& message, int depth)
{
    // Bounds the recursion: each unwrapped "C" and each reassembled message adds one, so a message
    // nested without end is dropped instead of exhausting the stack.
    if (depth > maxWrappedDispatchDepth)
        return;
    const auto expanded = expandCompactWireJson(message);
    if (!expanded) {
        Bridge::log("LIVE: Rejected unsupported compact wire form");
        return;
    }
    const auto& m = *expanded;
    BleTraceLogger::logJson("glasses_to_phone", "sdk_ble_event", &m, std::nullopt, __FILE__, __func__, __LINE__);
    // The order of these checks decides the route: chunks first, then a "C" wrapper, and only then
    // the type. A message with both "C" and "type" is treated as a wrapper.
    if (MessageChunker::isChunkedMessage(&m)) {
        processChunkedJsonObject(m, depth);
        return;
    }
    if (MessageFields::text(m, "C")) {
        processQ417JsonMessage(m, depth);
        return;
    }
    const auto type = MessageFields::text(m, "type");
    if (!type)
        return;
    // Acknowledgements end at the write queue and are not acknowledged in turn.
    if (*type == "msg_ack") {
        writeQueue().handleMsgAck(m);
        return;
    }
    const auto mId = MessageFields::int64(m, "mId");
    if (mId)
        Bridge::log("LIVE: Received message with mId: " + std::to_string(*mId) + " - sending ACK back to glasses");
    if (*type == "glasses_ready") {
        // Its ACK goes out in the new wire session, which the row starts before anything else is sent.
        receiver_.handleGlassesReadyMessage(m, mId);
        return;
    }
    // Sent before the dispatch, so it confirms receipt and not success. A message whose type
    // nobody handles is acknowledged as well, if it has an id.
    if (mId)
        sendAckToGlasses(*mId);
    if (!receiver_.dispatchMessage(*type, m))
        Bridge::log("Unhandled message type: " + *type);
}

void LiveMessageChannel::traceWriteCallbackError(const std::string& error)
{
    const auto& pending = writeQueue().pending();
    // Attaches the trace of the write that is pending now; with none pending, the error is logged
    // without one.
    BleWriteTracing::logBleTrace("sdk_ble_write", "write_callback", pending ? pending->trace : std::nullopt,
                                 {{"success", false}, {"errorMessage", error}});
}

void LiveMessageChannel::sendAckToGlasses(std::int64_t messageId)
{
    // Must not require an acknowledgement itself: sendJson would then overwrite "mId" with a
    // number of its own, and the glasses could not match the answer to their message.
    sendJson({{"type", "msg_ack"}, {"mId", messageId}, {"timestamp", Clock::wallMillis()}}, false, false, true);
}

void LiveMessageChannel::processQ417JsonMessage(const json& message, int depth)
{
    const auto c = MessageFields::text(message, "C");
    if (!c)
        return;
    auto read = readJson(*c);
    // Text that is not a JSON object is replaced by an empty one, which has no type and so ends in
    // processJsonObject without being dispatched.
    processJsonObject(read.ok() && read.value.is_object() ? read.value : json::object(), depth + 1);
    // Text that begins with a brace was meant as JSON and is finished here, even if it did not
    // parse. Anything else goes on as a chip reply, together with the whole message so that the
    // fields beside "C" can be read.
    if (!c->empty() && (*c)[0] == '{')
        return;
    // Replies not handled here reach their handlers with the features that use them; others are ignored.
    receiver_.handleBesReply(*c, message);
}

// ---- wire negotiation

void LiveMessageChannel::parsePeerWireCaps(const json& message)
{
    const auto* caps = MessageFields::object(message, "wire_caps");
    if (!caps)
        return;
    const auto* q417Le = MessageFields::find(*caps, "q417_le");
    // This flag is only ever switched on here; a false or missing value leaves a byte order
    // learned from earlier frames in place.
    if (q417Le && q417Le->is_boolean() && q417Le->get<bool>() && !peerQ417Le_) {
        peerQ417Le_ = true;
        Bridge::log("LIVE: wire_caps negotiated q417 endian=LE");
    }
    // Unlike the byte order, this and the next capability follow the latest message, so a present
    // value other than true switches them off. A missing key leaves them unchanged.
    if (const auto* binary = MessageFields::find(*caps, "binary"))
        peerWireCapsBinary_ = binary->is_boolean() && binary->get<bool>();
    if (const auto* v2 = MessageFields::find(*caps, "file_payload_v2"))
        peerFilePayloadV2_ = v2->is_boolean() && v2->get<bool>();
    // Accepts true or a number that is not zero once its fraction is dropped: 2 counts as support,
    // while 0.5 and the text "1" do not.
    const auto supported = [](const json* value) {
        if (!value)
            return false;
        if (value->is_boolean())
            return value->get<bool>();
        if (!value->is_number())
            return false;
        const auto d = MessageFields::asDouble(value);
        return d && MessageFields::saturatingTruncate(*d).value_or(0) != 0;
    };
    // The flag makes this happen once per epoch, so repeated capability messages do not trigger
    // the receiver again. It is set before the call, so the receiver already sees the support.
    if (const auto* wear = MessageFields::find(*caps, "wear_tuning"); wear && !peerWearTuning_ && supported(wear)) {
        peerWearTuning_ = true;
        Bridge::log("LIVE: wire_caps wear_tuning supported");
        receiver_.wearTuningSupported();
    }
    if (const auto* mic = MessageFields::find(*caps, "mic_tuning"); mic && !peerMicTuning_ && supported(mic)) {
        peerMicTuning_ = true;
        Bridge::log("LIVE: wire_caps mic_tuning supported");
        receiver_.sendMicTuningSetting();
    }
}

void LiveMessageChannel::maybeSendWireHandshake()
{
    // Needs a peer that is of the new version and has announced the binary protocol, and no
    // handshake still awaiting its reply. Repeated calls are therefore harmless.
    if (!isNewVersion_ || !peerWireCapsBinary_ || wireHandshakeQueued_)
        return;
    if (peerWireProtocolVersion_ < 2)
        sendWireHandshake();
}

void LiveMessageChannel::sendWireHandshake()
{
    if (!isNewVersion_)
        return;
    Bridge::log("LIVE: Sending BLE wire v2 handshake");
    wireHandshakeQueued_ = true;
    wireHandshakeSentGeneration_ = wireSessionGeneration_;
    // Queued without a tracking id, because the reply comes as a binary frame and not as a
    // msg_ack.
    queueSend(BleWireProtocol::handshakeFrame(), "-1");
    ++wireHandshakeAttempts_;
    const auto generation = wireSessionGeneration_;
    wireHandshakeWait_ = DelayedWork::after(runtime_, wireHandshakeRetryGraceSeconds, [weak = weakSelf(), generation] {
        const auto self = weak.lock();
        // The timer does nothing if the channel is gone, a new epoch has begun, or the handshake
        // has been answered in the meantime.
        if (!self || self->wireSessionGeneration_ != generation || !self->wireHandshakeQueued_ ||
            self->peerWireProtocolVersion_ >= 2)
            return;
        Bridge::log("LIVE: BLE wire v2 handshake unanswered after 5.0s (attempt " +
                    std::to_string(self->wireHandshakeAttempts_) + "/" + std::to_string(wireHandshakeMaxAttempts) +
                    ") - re-arming");
        // Cleared before the retry, because maybeSendWireHandshake returns at once while it is
        // set. After the last attempt the timer sends nothing more, but a later call from
        // elsewhere can still start a handshake.
        self->wireHandshakeQueued_ = false;
        if (self->wireHandshakeAttempts_ < wireHandshakeMaxAttempts)
            self->maybeSendWireHandshake();
    });
}

void LiveMessageChannel::handlePeerWireHandshake()
{
    // Accepts the reply only if a handshake was sent in the current epoch. One sent in epoch 3 and
    // answered after a reset to 4 is ignored.
    if (wireHandshakeSentGeneration_ == wireSessionGeneration_)
        activateBinaryWireV2Session("LIVE: Peer confirmed BLE wire protocol v2");
    else
        Bridge::log("LIVE: Ignoring wire v2 handshake reply from a previous session epoch");
}

void LiveMessageChannel::activateBinaryWireV2Session(const std::string& logMessage)
{
    // A version of 2 also stops the handshake: a retry timer still running finds it and returns,
    // and maybeSendWireHandshake sends no more. From here on sendJson uses compact keys and binary
    // fragments if the peer is of the new version.
    peerWireProtocolVersion_ = 2;
    useBinaryWireProtocol_ = true;
    wireHandshakeQueued_ = false;
    wireHandshakeAttempts_ = 0;
    peerQ417Le_ = true;
    BleJsonCompact::markSessionConnected(Clock::wallMillis());
    Bridge::log(logMessage);
}

void LiveMessageChannel::processBinaryWireFrame(std::span<const std::uint8_t> frame)
{
    const auto fragment = BleWireProtocol::extractBinaryFragmentInfo(frame);
    if (!fragment) {
        Bridge::log("LIVE: Failed to parse binary wire frame");
        return;
    }
    // Checked before the automatic activation below, so that a handshake reply from an old epoch
    // cannot switch the protocol on as if it were data.
    if (BleWireProtocol::isHandshakeV2(*fragment)) {
        handlePeerWireHandshake();
        return;
    }
    // A data fragment shows that the peer already speaks the protocol, so the session is activated
    // even if the handshake reply was lost.
    if (!useBinaryWireProtocol_ && isNewVersion_)
        activateBinaryWireV2Session("LIVE: Auto-enabled BLE wire v2 from incoming binary frame");
    const auto payload = incomingChunkReassembler_.addBinaryFragment(fragment->msgId, fragment->fragIdx,
                                                                     fragment->fragCount, fragment->payload);
    if (!payload)
        return;
    // Checked on the whole payload and not per fragment, because a character of several bytes may
    // be split between two fragments.
    if (!MessageText::isValidUtf8(*payload)) {
        Bridge::log("LIVE: Failed to decode reassembled binary wire payload");
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
    logWireMetrics(static_cast<std::int64_t>(payload->size()), static_cast<std::int64_t>(frame.size()),
                   fragment->fragCount, 2, "glasses_to_phone", !BleTraceLogger::isQuietJson(text));
    processJsonMessage(text);
}

void LiveMessageChannel::logWireMetrics(std::int64_t payloadBytes, std::int64_t wireBytes, std::int64_t packetCount,
                                        std::int64_t protocolVersion, const std::string& direction, bool bridgeLogging)
{
    transportLog("BLE_TRACE direction=" + direction + " proto=v" + std::to_string(protocolVersion) +
                     " payload=" + std::to_string(payloadBytes) + " wire=" + std::to_string(wireBytes) +
                     " packets=" + std::to_string(packetCount),
                 bridgeLogging);
}

} // namespace vorlen::live
