#pragma once

#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers::g1 {

// One arm of a simulated G1 pair, as the glasses speak from their side: the UART service, an advertised name with
// the pair id and side, the serial in the manufacturer data, and the replies the driver reads. Every write is
// kept with its time.
class G1ArmPeer : public PeerBase {
public:
    enum class Side { left, right };

    struct Options {
        Side side = Side::left;
        int pairId = 45;
        std::string serial = "S110LABL000123";
        int batteryLevel = 87;
        // While its microphone is on, the arm sends MicrophoneTone's tone as real arms send what they hear.
        bool toneFromMicrophone = false;
    };

    struct TimedWrite {
        Clock::time_point at;
        Bytes value;
        WriteType type;
    };

    G1ArmPeer(sim::SimWorld& world, Options options);

    static const BleUuid& serviceUuid();
    static const BleUuid& txUuid();
    static const BleUuid& rxUuid();
    static std::string armName(Side side, int pairId);

    const std::vector<TimedWrite>& timedWrites() const { return timedWrites_; }
    // The writes whose first byte is the opcode.
    std::vector<TimedWrite> writesOf(std::uint8_t opcode) const;
    void clearTimedWrites() { timedWrites_.clear(); }

    // Texts the arm put together from complete runs of text packets, in arrival order.
    const std::vector<std::string>& texts() const { return texts_; }
    // Pictures closed by their checksum packet, with whether the checksum over the address and file matched.
    struct ReceivedBitmap {
        Bytes file;
        bool crcMatches = false;
    };
    const std::vector<ReceivedBitmap>& bitmaps() const { return bitmaps_; }

    // What the arm's display shows since it last started: the file of the last picture closed by a matching checksum,
    // until a text replaces it.
    const std::optional<Bytes>& shownPicture() const { return shownPicture_; }
    // Whether the arm's microphone is on (0x0E 0x01 switches it on, 0x0E 0x00 off).
    bool micOn() const { return micOn_; }

    // The arm loses power and starts again: the link drops, the display is blank, the microphone off, and nothing
    // half-received survives. It can be reached again at once.
    void restart();

    void setBatteryLevel(int level) { options_.batteryLevel = level; }
    // Every reply to the opcode carries this status in byte 1 instead.
    void setWrongStatus(std::uint8_t opcode, std::optional<std::uint8_t> status);
    // Replies come this late after the write.
    void setReplyDelay(Clock::duration delay) { replyDelay_ = delay; }
    // Every reply is sent twice.
    void setDoubledReplies(bool doubled) { doubled_ = doubled; }
    // Held connected by the phone's system before the kit asks, as when another app uses the glasses.
    void setConnectedToSystem(bool connected) { peripheral().setConnectedToSystem(connected); }
    // Something the arm says on its own.
    bool sendPacket(Bytes packet) { return send(PeerReply{rxUuid(), std::move(packet), {}}); }

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;

private:
    std::optional<Bytes> replyTo(const Bytes& packet, WriteType type) const;
    void collectContent(const Bytes& packet);
    void switchMicrophone(bool on);

    Options options_;
    std::vector<TimedWrite> timedWrites_;
    std::map<std::uint8_t, std::uint8_t> wrongStatus_;
    Clock::duration replyDelay_ = std::chrono::milliseconds(5);
    bool doubled_ = false;
    std::vector<std::string> texts_;
    std::string textInProgress_;
    int nextTextIndex_ = 0;
    std::vector<ReceivedBitmap> bitmaps_;
    Bytes bitmapInProgress_;
    bool bitmapEnded_ = false;
    std::size_t bitmapPackets_ = 0;
    std::optional<Bytes> shownPicture_;
    bool micOn_ = false;
    MicrophoneTone tone_;
    std::uint8_t micSequence_ = 0;
};

} // namespace vorlen::peers::g1
