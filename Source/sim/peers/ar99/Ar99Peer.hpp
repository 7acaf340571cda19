#pragma once

#include "vorlen/ar99/Ar99Message.hpp"
#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {

// Simulated AR99 glasses: the advertisement record, the control, microphone and update services, and the
// control protocol from the glasses' side. Each message the phone writes is rebuilt from its chunks by the start
// marker and answered as the glasses do.
class Ar99Peer : public PeerBase {
public:
    struct Options {
        std::optional<std::string> localName = "AR99 Glasses";
        std::string projectName = "AR99";
        // Digits or raw bytes behind the two addresses; empty for none.
        Bytes serial = Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'};
        // Where the record starts: 2 behind the company identifier, or 0.
        std::size_t base = 2;
        // The control write characteristic offers writes without response.
        bool writeWithoutResponse = true;
        bool withOpus = true;
        // The update write characteristic offers writes without response as well.
        bool otaWriteWithoutResponse = false;
        // The phone's identifier of the glasses; nil: a new one on each world.
        BleUuid identifier;
    };

    // How the glasses run a firmware update; a test changes it before or during the update.
    struct OtaScript {
        // The answer to the request-upgrade frame: 100000 accepts.
        std::int32_t upgradeResult = 100000;
        // The block size the negotiation reply names; 0 keeps the phone's.
        std::uint16_t blockSize = 0;
        // The ranges asked for in order (offset, length; 0 for the rest); each is asked for `repeats` times.
        // When they run out, the glasses ask for the first byte they still lack, up to the end.
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
        int repeats = 1;
        // A write status other than 0 for the data frame that ends at or past this many image bytes.
        std::optional<std::int64_t> failWriteAtByte;
        std::uint8_t failStatus = 3;
        // The validation result as the element 01 01 00 <result>, or as that one byte.
        bool validationAsElement = true;
        // How long the glasses check a whole image before they give their verdict.
        Clock::duration verifyTime = std::chrono::milliseconds(10);
        // The link drops once after this many image bytes arrived.
        std::optional<std::int64_t> dropLinkAfterBytes;
        // The glasses lose power once (cutPower()) when the update reaches this moment, instead of answering.
        enum class Moment {
            // The request-upgrade frame arrived.
            upgradeRequest,
            // The negotiation-result frame arrived.
            negotiationResult,
            // The first data frame arrived.
            imageData,
            // The whole image arrived: the glasses would verify it and send the result.
            verifying,
        };
        std::optional<Moment> powerCutAt;
    };

    struct Received {
        ar99::Ar99MessageHeader header;
        Clock::time_point at;
    };

    Ar99Peer(sim::SimWorld& world, Options options);
    explicit Ar99Peer(sim::SimWorld& world) : Ar99Peer(world, Options{}) {}

    static Bytes manufacturerData(const Options& options);

    // Every control message the phone sent, in order; messages with a wrong magic are not among them.
    const std::vector<Received>& received() const { return received_; }
    std::vector<std::int64_t> commands() const;
    void clearReceived() { received_.clear(); }

    // What the glasses answer.
    std::int64_t batteryLevel = 80;
    bool charging = true;
    std::int64_t brightness = 50;
    bool minimalModeSuccess = true;
    bool answerBattery = true;

    // The glasses lose power: the link drops, replies still due are lost and they stop advertising, until
    // restorePower(). What arrived of an update's image stays, as in their flash.
    void cutPower();
    void restorePower();
    bool powered() const { return powered_; }
    // Whether the microphone records, as the last start or stop left it; a dropped link leaves it, a power cut ends it.
    bool recording() const { return recording_; }
    // While recording, the glasses send MicrophoneTone's tone, two 48-byte Opus frames every 40 ms.
    void sendToneFromMicrophone(bool on) { toneFromMicrophone_ = on; }

    // Messages the glasses send on their own.
    bool sendControl(std::int64_t function, std::int64_t cmd, const Bytes& payload, bool isResponse);
    bool sendControlBytes(const Bytes& bytes);
    bool sendOpus(const Bytes& bytes);

    // The firmware update as the glasses see it.
    OtaScript ota;
    // The image the glasses hold and which of its bytes arrived intact.
    const Bytes& otaImage() const { return otaImage_; }
    bool otaImageComplete() const;
    // Every data frame's (offset, length, sequence number), and the commands the phone sent, in order.
    struct OtaDataFrame {
        std::int64_t offset;
        std::size_t length;
        std::uint8_t sequence;
        bool withResponse;
    };
    const std::vector<OtaDataFrame>& otaDataFrames() const { return otaDataFrames_; }
    const std::vector<std::uint8_t>& otaCommands() const { return otaCommands_; }
    std::int64_t otaCrcFailures() const { return otaCrcFailures_; }

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;
    void linkChanged(bool connected) override;

private:
    void switchMicrophone(bool on);
    std::vector<PeerReply> answer(const ar99::Ar99MessageHeader& request);
    PeerReply reply(std::int64_t function, std::int64_t cmd, const Bytes& payload);
    std::vector<PeerReply> answerOta(const sim::SimWrite& write);
    PeerReply otaFrame(std::uint8_t command, const Bytes& parameters);
    std::optional<PeerReply> nextOtaRequest();
    // The next range the glasses ask for, or their verdict on the image once nothing is lacking.
    PeerReply nextOtaRequestOrVerdict();
    bool cutsPowerAt(OtaScript::Moment moment);

    Bytes partial_;
    std::vector<Received> received_;
    ar99::Ar99SequenceCounter sequence_;

    Bytes otaImage_;
    std::vector<bool> otaHave_;
    std::size_t otaRangeIndex_ = 0;
    int otaRangeRepeat_ = 0;
    // The range being served: where the next block lands and where the range ends.
    std::int64_t otaCursor_ = 0;
    std::int64_t otaRangeEnd_ = 0;
    std::int64_t otaBytesReceived_ = 0;
    bool otaDropped_ = false;
    bool otaPowerCut_ = false;
    bool powered_ = true;
    bool recording_ = false;
    bool toneFromMicrophone_ = false;
    MicrophoneTone tone_;
    std::vector<OtaDataFrame> otaDataFrames_;
    std::vector<std::uint8_t> otaCommands_;
    std::int64_t otaCrcFailures_ = 0;
};

} // namespace vorlen::peers
