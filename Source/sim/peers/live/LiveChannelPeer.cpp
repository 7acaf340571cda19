/*
 * Turns what the phone writes into JSON messages and gathers the answers. handleWrite hands each
 * TX frame to read, which joins binary fragments or unwraps the "C" field; take then joins chunks,
 * acknowledges, drops repeats and passes the message to respond for the registered answers.
 * Messages the peer starts itself go out through sendMessage and sendFrame, and draw their "mId"
 * from the same counter as the replies in respond. Half-joined pieces and taken ids last only as
 * long as the link, while the list of received messages and the handshake count outlive it.
 */
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/wire/BleWireProtocol.hpp"
#include "vorlen/live/wire/MessageChunker.hpp"
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"
#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::peers {

using live::VorlenLive;
using nlohmann::json;
namespace Q417 = live::Q417ProtocolUtils;

LiveChannelPeer::LiveChannelPeer(sim::SimWorld& world, std::string name, BleUuid identifier)
    : LiveGlassesPeer(world, std::move(name), LivePairingBlock{}, identifier)
{
    peripheral().setMtu(512);
}

// A resent message is listed again here, because take records it before it looks for repeats.
std::vector<std::string> LiveChannelPeer::receivedNames() const
{
    std::vector<std::string> names;
    for (const auto& m : received_)
        names.push_back(m.name);
    return names;
}

PeerReply LiveChannelPeer::notification(Bytes value) const
{
    return PeerReply{VorlenLive::RX_CHAR_UUID(), std::move(value), {}};
}

void LiveChannelPeer::restart()
{
    // A callback must not erase its own entry from the map, since the loop still stands on it.
    for (const auto& [name, forget] : forgetOnRestart)
        forget();
    dropLink();
}

void LiveChannelPeer::linkChanged(bool connected)
{
    LiveGlassesPeer::linkChanged(connected);
    if (!connected) {
        // Pieces left from a cut link would be counted with those of a later message under the
        // same id, and old ids would make freshly numbered messages look like resends.
        chunks_.clear();
        fragments_.clear();
        takenIds_.clear();
    }
}

std::vector<PeerReply> LiveChannelPeer::handleWrite(const sim::SimWrite& write)
{
    auto replies = LiveGlassesPeer::handleWrite(write);
    if (write.characteristic != VorlenLive::TX_CHAR_UUID())
        return replies;
    // Replies from the base class are already in the list, so the delays set below cover them too:
    // 5 ms for the first, 10 ms for the second.
    read(write.value, replies);
    // Answers leave in the order they were made.
    for (std::size_t i = 0; i < replies.size(); ++i)
        replies[i].delay = std::chrono::milliseconds(5 * (i + 1));
    return replies;
}

void LiveChannelPeer::read(const Bytes& frame, std::vector<PeerReply>& replies)
{
    if (const auto fragment = live::BleWireProtocol::extractBinaryFragmentInfo(frame)) {
        if (live::BleWireProtocol::isHandshakeV2(*fragment)) {
            // Counted even when answerHandshake is off, so a withheld answer can still be checked
            // against the count.
            ++handshakes_;
            if (answerHandshake)
                replies.push_back(notification(live::BleWireProtocol::handshakeFrame()));
            return;
        }
        auto& pieces = fragments_[fragment->msgId];
        // Keyed by index, so a fragment that comes twice replaces itself, and the map joins the
        // pieces in index order whatever order they came in. With fragCount 3, arrivals 2, 0, 2
        // leave two pieces and the message waits for 1.
        pieces[fragment->fragIdx] = fragment->payload;
        if (pieces.size() == fragment->fragCount) {
            std::string text;
            for (const auto& [index, bytes] : pieces)
                text.append(bytes.begin(), bytes.end());
            // pieces refers into the entry erased here, so the text has to be complete before
            // this.
            fragments_.erase(fragment->msgId);
            // With exceptions off, bad JSON gives a discarded value that is not an object, and the
            // message is dropped without an answer.
            const auto object = json::parse(text, nullptr, false);
            if (object.is_object())
                take(object, replies);
        }
        return;
    }
    // The size test comes first so that frame[2] is in range.
    if (frame.size() < 7 || frame[2] != Q417::CMD_TYPE_STRING)
        return;
    const auto payload = Q417::extractPayloadFromQ417(frame);
    if (!payload)
        return;
    const auto object = json::parse(payload->begin(), payload->end(), nullptr, false);
    if (!object.is_object() || !object.contains("C") || !object["C"].is_string())
        return;
    const auto c = object["C"].get<std::string>();
    // "C" holds either a whole message as JSON text, which goes to take, or a bare command name.
    const auto inner = json::parse(c, nullptr, false);
    if (inner.is_object())
        take(inner, replies);
    else {
        // A bare command is recorded with its outer object and skips the acknowledgement and the
        // repeat check, which only take makes.
        received_.push_back({c, object});
        respond(c, object, replies);
    }
}

void LiveChannelPeer::respond(const std::string& name, const json& object, std::vector<PeerReply>& replies)
{
    const auto responder = responders.find(name);
    if (responder == responders.end())
        return;
    for (auto& reply : responder->second(object)) {
        // A ready-made frame goes out untouched and uses up no message number.
        if (!reply.frame.empty()) {
            replies.push_back(notification(std::move(reply.frame)));
            continue;
        }
        // Numbered before the dump, so the text carries it: starting from 10, two messages get 10
        // and 11.
        if (nextMessageId)
            reply.message["mId"] = (*nextMessageId)++;
        const auto text = reply.message.dump();
        switch (reply.form) {
        case Form::besReply:
            replies.push_back(
                notification(Q417::packDataToQ417(Bytes(text.begin(), text.end()), Q417::CMD_TYPE_STRING, false)));
            break;
        case Form::plainText:
            replies.push_back(notification(Bytes(text.begin(), text.end())));
            break;
        // Both frame forms end here. Chunks or fragments would too, and leave as one frame,
        // because respond does not split.
        default:
            replies.push_back(notification(*Q417::packJson(text, false, reply.form == Form::frameLittleEndian)));
        }
    }
}

void LiveChannelPeer::take(const json& object, std::vector<PeerReply>& replies)
{
    // Single chunks are neither recorded nor acknowledged; only the joined message is.
    if (const auto chunk = live::MessageChunker::getChunkInfo(object)) {
        auto& pieces = chunks_[chunk->chunkId];
        pieces[chunk->chunkIndex] = chunk->data;
        if (static_cast<std::int64_t>(pieces.size()) != chunk->totalChunks)
            return;
        std::string text;
        for (const auto& [index, piece] : pieces)
            text += piece;
        chunks_.erase(chunk->chunkId);
        // The joined text goes through take once more, so the "mId" that counts is the one inside
        // the whole message.
        const auto whole = json::parse(text, nullptr, false);
        if (whole.is_object())
            take(whole, replies);
        return;
    }
    // A message without a "type" is recorded under an empty name.
    const auto type = object.value("type", std::string());
    received_.push_back({type, object});
    // An acknowledgement is never acknowledged itself, or the two sides could go on answering each
    // other.
    const bool numbered = type != "msg_ack" && object.contains("mId") && object["mId"].is_number_integer();
    // Stands before the repeat check, which returns early; after it, a resend would get no
    // acknowledgement and the phone could keep on resending.
    if (acknowledge && numbered) {
        const json ack = {{"type", "msg_ack"}, {"mId", object["mId"]}};
        replies.push_back(notification(*Q417::packJson(ack.dump(), false, false)));
    }
    if (numbered) {
        // A resend of a message already taken: its acknowledgement was late or lost, and it is done once.
        const auto id = object["mId"].get<std::int64_t>();
        if (std::find(takenIds_.begin(), takenIds_.end(), id) != takenIds_.end())
            return;
        takenIds_.push_back(id);
        // Only the last 64 ids are remembered: the 65th pushes out the first, and a resend of that
        // one would be acted on again.
        if (takenIds_.size() > 64)
            takenIds_.pop_front();
    }
    if (type == "phone_ready" && answerPhoneReady) {
        if (build) {
            const json info = {{"type", "version_info"},
                               {"build_number", build->buildNumber},
                               {"bt_mac_address", build->btMacAddress},
                               {"sid", sid},
                               {"wire_caps", build->wireCaps}};
            replies.push_back(notification(*Q417::packJson(info.dump(), false, false)));
        }
        json ready = {{"type", "glasses_ready"}, {"sid", sid}, {"streamControlVersion", streamControlVersion}};
        // Echoed just as it came, whatever its JSON type.
        if (object.contains("readyId"))
            ready["readyId"] = object["readyId"];
        if (build)
            ready["wire_caps"] = build->wireCaps;
        replies.push_back(notification(*Q417::packJson(ready.dump(), false, false)));
    }
    // Runs after the built-in answers, so a responder for "phone_ready" adds its replies behind
    // "glasses_ready", and still runs when answerPhoneReady is off.
    respond(type, object, replies);
}

void LiveChannelPeer::sendFrame(Bytes frame)
{
    send(notification(std::move(frame)));
}

void LiveChannelPeer::sendHandshake()
{
    sendFrame(live::BleWireProtocol::handshakeFrame());
}

void LiveChannelPeer::sendMessage(json message, Form form, std::vector<int> order)
{
    // Set once before any splitting, so all chunks or fragments of a message carry parts of one
    // text with one number.
    if (nextMessageId)
        message["mId"] = (*nextMessageId)++;
    const auto text = message.dump();
    switch (form) {
    case Form::frameBigEndian:
    case Form::frameLittleEndian:
        sendFrame(*Q417::packJson(text, false, form == Form::frameLittleEndian));
        return;
    case Form::besReply:
        sendFrame(Q417::packDataToQ417(Bytes(text.begin(), text.end()), Q417::CMD_TYPE_STRING, false));
        return;
    case Form::plainText:
        sendFrame(Bytes(text.begin(), text.end()));
        return;
    case Form::chunks: {
        const auto chunks = live::MessageChunker::createChunks(text);
        if (order.empty())
            for (std::size_t i = 0; i < chunks.size(); ++i)
                order.push_back(static_cast<int>(i));
        // An order of 1, 0, 1 sends the second chunk, the first, and the second again; leaving an
        // index out keeps the message incomplete. An index past the end throws from at(), after
        // the earlier ones have gone.
        for (const int i : order)
            sendFrame(*Q417::packJson(chunks.at(static_cast<std::size_t>(i)).dump(), false, false));
        return;
    }
    case Form::fragments: {
        const Bytes payload(text.begin(), text.end());
        // Shared by all peers in the process, so successive messages get different ids, 100, 101
        // and so on, until the 16 bits wrap to 0.
        static std::uint16_t fragmentId = 100;
        const auto fragments = live::MessageChunker::createBinaryFragments(payload, fragmentId++);
        if (order.empty())
            for (std::size_t i = 0; i < fragments.size(); ++i)
                order.push_back(static_cast<int>(i));
        for (const int i : order) {
            const auto& f = fragments.at(static_cast<std::size_t>(i));
            sendFrame(*live::BleWireProtocol::packBinaryFragment(f.flags, f.msgId, f.fragIdx, f.fragCount, f.payload));
        }
        return;
    }
    }
}

} // namespace vorlen::peers
