#pragma once

#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vorlen::peers {

// The camera glasses speaking the message channel: reads the phone's text frames in either length order, its
// message wrappers and BES commands, chunk messages and binary fragments; answers each "mId" with "msg_ack"
// (or withholds it), "phone_ready" with "glasses_ready" (after version information when it plays a build), and
// the binary handshake when asked to; and sends any message as one frame, as chunks or as fragments. A message
// written again under an "mId" the glasses already took (the phone's resend after a late or lost "msg_ack") is
// acknowledged again and not acted on twice.
class LiveChannelPeer : public LiveGlassesPeer {
public:
    struct Build {
        std::string buildNumber = "7"; // 5 or more: a new build
        std::string btMacAddress = "AA:BB:CC:DD:EE:FF";
        // The MTK system's version as the glasses write it: a build date after the last "_".
        std::string mtkFirmwareVersion = "MTK_20240901";
        nlohmann::json wireCaps = nlohmann::json::object();
    };
    // besReply: the object framed whole, as the audio and system chip writes its "sr_" replies.
    enum class Form { frameBigEndian, frameLittleEndian, plainText, chunks, fragments, besReply };

    // The glasses' chip takes an MTU of up to 512, so fragments and chunks go as one notification each.
    explicit LiveChannelPeer(sim::SimWorld& world, std::string name = "Vorlen_Live_A1B2", BleUuid identifier = {});

    // What the peer plays: a build with version information (or none: an old build that sends none).
    std::optional<Build> build;
    std::string sid = "sid-1";
    std::int64_t streamControlVersion = 2;
    bool answerPhoneReady = true;
    bool acknowledge = true;
    bool answerHandshake = true;
    // "mId" of the next message the peer sends, when set (each send takes the next).
    std::optional<std::int64_t> nextMessageId;

    // One answer to a message the phone wrote, sent as a single frame of the given form (not chunks or fragments).
    struct Reply {
        nlohmann::json message;
        Form form = Form::frameBigEndian;
        // When not empty, this frame goes as it is in place of the message (a file packet, for one).
        Bytes frame{};
    };
    // Answers by message "type" (or BES command "C"); a message with no responder is only recorded. Remove a
    // responder to play silent glasses; send late answers with sendMessage.
    using Responder = std::function<std::vector<Reply>(const nlohmann::json& message)>;
    std::map<std::string, Responder> responders;

    // Every message the phone wrote, read through all forms (wrapped, chunked, fragmented, raw BES commands).
    const std::vector<Message>& received() const { return received_; }
    std::vector<std::string> receivedNames() const;
    std::size_t handshakesReceived() const { return handshakes_; }

    // Sends a message in the given form; chunks go in `order` (indexes, repeats allowed; empty: in order).
    void sendMessage(nlohmann::json message, Form form = Form::frameBigEndian, std::vector<int> order = {});

    // The glasses restart: the link drops and what they held in memory is gone, as on real glasses. Each set of
    // answers that keeps such state registers here, under its own name, how it forgets it.
    std::map<std::string, std::function<void()>> forgetOnRestart;
    void restart();
    void sendHandshake();
    void sendFrame(Bytes frame);

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;
    void linkChanged(bool connected) override;

private:
    void read(const Bytes& frame, std::vector<PeerReply>& replies);
    void take(const nlohmann::json& object, std::vector<PeerReply>& replies);
    void respond(const std::string& name, const nlohmann::json& object, std::vector<PeerReply>& replies);
    PeerReply notification(Bytes value) const;

    std::vector<Message> received_;
    std::map<std::string, std::map<std::int64_t, std::string>> chunks_;
    std::map<std::uint16_t, std::map<int, Bytes>> fragments_;
    // The "mId"s taken on this link, latest last: the phone numbers its messages anew with each driver.
    std::deque<std::int64_t> takenIds_;
    std::size_t handshakes_ = 0;
};

} // namespace vorlen::peers
