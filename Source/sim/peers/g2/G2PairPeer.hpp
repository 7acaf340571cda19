#pragma once

#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::peers::g2 {

// A protobuf field as the glasses read it: a varint (low 32 bits) or bytes.
using Field = std::variant<std::int32_t, Bytes>;
using Fields = std::map<int, Field>;

// One message the phone sent to an arm, reassembled and CRC-checked by the arm itself.
struct G2PeerMessage {
    char arm = 'R';
    std::uint8_t service = 0;
    std::uint8_t syncId = 0;
    Bytes payload;
    Fields fields;
    Clock::time_point at;

    std::optional<std::int32_t> varint(int field) const;
    std::optional<Fields> nested(int field) const;
    // Every occurrence of `inner` inside the message under `field`, in order: a page's text containers (3) or
    // image containers (4).
    std::vector<Fields> repeated(int field, int inner) const;
};

// The glasses' side of the envelope: their own CRC, framing and field reader, so a fault in the kit's codecs
// cannot hide behind the same code on both ends.
namespace wire {
std::uint16_t crc16(const Bytes& bytes);
std::vector<Bytes> frame(std::uint8_t service, std::uint8_t syncId, const Bytes& payload);
Fields readFields(const Bytes& bytes);
// The bytes of each occurrence of a length-delimited field, in order.
std::vector<Bytes> readRepeated(const Bytes& bytes, int field);
Bytes writeFields(const std::vector<std::pair<int, Field>>& fields);
} // namespace wire

// One arm of a G2 pair: "Even G2_L_<suffix>" or "Even G2_R_<suffix>", the G2 service with write, notify and
// audio characteristics, MTU 251 and a write-without-response drain under 6 ms. It answers authentication, image
// fragments and the information request; a test scripts the rest.
class G2ArmPeer : public PeerBase {
public:
    enum class Side { left, right };
    enum class AuthAnswer { success, failure, noResult, never };
    enum class ImageAnswer { success, otherCode, silence, wrongFragment };

    G2ArmPeer(sim::SimWorld& world, Side side, std::string serial, std::array<std::uint8_t, 6> address,
              std::string suffix);

    Side side() const { return side_; }
    char arm() const { return side_ == Side::left ? 'L' : 'R'; }
    // Company id, the serial (14 ASCII bytes, padded with 0) and the address last octet first.
    Bytes manufacturerData() const;
    void advertiseNow();

    const std::vector<G2PeerMessage>& messages() const { return messages_; }
    std::vector<G2PeerMessage> messagesFor(std::uint8_t service) const;
    std::size_t crcFailures() const { return crcFailures_; }
    void clearMessages() { messages_.clear(); }

    AuthAnswer authAnswer = AuthAnswer::success;
    Clock::duration authDelay = std::chrono::milliseconds(20);
    ImageAnswer imageAnswer = ImageAnswer::success;
    std::int32_t imageErrorCode = 5; // for otherCode
    std::string leftVersion = "1.6.0";
    std::string rightVersion = "1.6.1";
    std::int32_t battery = 77;
    bool charging = false;

    // A message of the glasses' own, framed by the arm; false when it could not be sent at once.
    bool sendMessage(std::uint8_t service, const Bytes& payload);
    bool sendRaw(const Bytes& packet);
    // One notification of the microphone characteristic.
    bool sendAudio(const Bytes& lc3);
    // Framed replies for `at` after the write that asked for them.
    std::vector<PeerReply> framedReplies(std::uint8_t service, const Bytes& payload, Clock::duration at);

    // The page the arm shows, as its page messages, text updates and completed picture transfers built it: text by
    // container id, and each picture container's last whole picture (empty until one arrived). A shutdown takes it
    // down; a dropped link leaves it.
    struct Page {
        std::map<std::int32_t, std::string> texts;
        std::map<std::int32_t, Bytes> pictures;
    };
    const std::optional<Page>& page() const { return page_; }
    // What the microphone switch last said since the page came up; the glasses forget it with each page.
    bool micOn() const { return micOn_; }
    // While the microphone is on, the arm sends MicrophoneTone's tone, five 40-byte LC3 frames every 50 ms.
    void sendToneFromMicrophone(bool on) { toneFromMicrophone_ = on; }
    // The pace in milliseconds of the IMU reports the arm sends while the page is up and the IMU control asked for
    // them; none while they are off. Glasses that answer no IMU control keep silent, as some firmware does.
    std::optional<std::int32_t> imuPace() const;
    bool answersImuControl = true;
    // The arm loses power and starts again: the link drops, the page and the microphone are gone, nothing
    // half-received survives. It advertises again at once.
    void restart();

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;
    void linkChanged(bool connected) override;

private:
    static sim::SimPeripheralConfig config(Side side, const std::string& suffix);
    std::vector<PeerReply> answer(const G2PeerMessage& message);
    void switchMicrophone(bool on);
    void switchImu(bool on, std::int32_t pace);
    void show(const G2PeerMessage& message);

    Side side_;
    std::string serial_;
    std::array<std::uint8_t, 6> address_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Bytes> partial_; // by service and sync id
    std::vector<G2PeerMessage> messages_;
    std::size_t crcFailures_ = 0;
    std::uint8_t replySyncId_ = 0;
    std::optional<Page> page_;
    // Picture bytes by container while its fragments arrive.
    std::map<std::int32_t, Bytes> incoming_;
    bool micOn_ = false;
    bool toneFromMicrophone_ = false;
    MicrophoneTone tone_;
    RepeatingTimer imuTimer_;
    std::int32_t imuPace_ = 0;
};

// What the glasses report on their own, as payloads for sendMessage().
namespace reports {
// RidaRaz (0xE0) command 2 carrying a system event {1: type, 2: source, 3: imu}; a missing type is left out.
Bytes systemEvent(std::optional<std::int32_t> type, std::optional<std::int32_t> source = std::nullopt,
                  std::optional<Bytes> imu = std::nullopt);
// RidaRaz command 2 carrying a text event {3: type}.
Bytes textEvent(std::optional<std::int32_t> type);
// An IMU report of fixed-32 fields 1, 2, 3.
Bytes imuReport(float x, float y, float z);
// RidaRaz command 17, the dashboard menu's selection {20: {1: app id}}; without an id no field 20.
Bytes menuSelection(std::optional<std::int32_t> appId);
// Gesture control (0x0D): the dashboard toggle.
Bytes dashboardToggle();
// Device settings (0x80) command 6 with the ring status {1: connected, 4: code}.
Bytes ringStatus(std::optional<std::int32_t> connected, std::optional<std::int32_t> code);
} // namespace reports

// Both arms of one pair, sharing the serial; the left arm has the given address (in its text order), the right
// one the same with the last octet raised.
class G2PairPeer {
public:
    G2PairPeer(sim::SimWorld& world, std::string serial = "S110LABC123456",
               std::array<std::uint8_t, 6> leftAddress = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11});

    G2ArmPeer& left() { return *left_; }
    G2ArmPeer& right() { return *right_; }
    const std::string& serial() const { return serial_; }
    void advertise();

private:
    std::string serial_;
    std::unique_ptr<G2ArmPeer> left_;
    std::unique_ptr<G2ArmPeer> right_;
};

} // namespace vorlen::peers::g2
