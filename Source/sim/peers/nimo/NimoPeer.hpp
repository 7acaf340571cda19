#pragma once

#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::peers {

// NIMO glasses on the simulated world, written from the glasses' side: service 0x7033 with TX (write with
// response), RX and MIC (notify; the phone writes the microphone start and stop to MIC), OTA TX and OTA RX. Every
// command frame's checksum is checked; GET and SET are answered per (cmd, key) with a scriptable status, delay or
// silence; answers longer than one notification (MTU - 3) are split into indexed pieces that each repeat the
// received header. Reports, heartbeats and microphone audio are sent on the test's word.
class NimoPeer : public PeerBase {
public:
    struct Answer {
        // Nothing: the glasses stay silent.
        std::optional<std::uint8_t> status = 0;
        std::chrono::milliseconds delay{10};
    };

    // A command frame as the glasses read it.
    struct Command {
        int cmd = 0;
        int key = 0;
        Bytes payload;
        bool needsAck = false;
    };

    // `otaWriteWithoutResponse` false leaves that property off the OTA TX characteristic.
    NimoPeer(sim::SimWorld& world, std::string name, bool otaWriteWithoutResponse = true);

    // Advertises `name` (the peer's own by default) as its local name.
    void advertiseName(std::optional<std::string> name = std::nullopt);

    // How (cmd, key) is answered from now on.
    void answer(int cmd, int key, Answer answer) { answers_[{cmd, key}] = answer; }

    // What the GET answers carry.
    void setBattery(int left, int right, bool leftCharging, bool rightCharging)
    {
        battery_ = {std::uint8_t(left), std::uint8_t(right), std::uint8_t(leftCharging ? 1 : 0),
                    std::uint8_t(rightCharging ? 1 : 0)};
    }
    void setPackedVersion(std::uint32_t packed);
    void setDetailVersion(Bytes detail) { detail_ = std::move(detail); }
    // The arm-to-arm link as the TWS query's answer reports it.
    void setTws(bool up) { tws_ = up; }

    // Unsolicited reports; false when they could not be sent (no subscriber, link down).
    bool sendTwsReport(bool up);
    bool sendHeartbeat(bool tws, bool peerReady, std::size_t bodyLength = 10);
    bool sendBatteryReport(int left, int right, bool leftCharging, bool rightCharging);
    bool sendInput(int code);
    bool sendAppState(int appId, int phase);
    // Any received-format message on RX, split like the glasses' own answers.
    bool sendMessage(int cmd, int key, std::uint8_t status, const Bytes& data);
    // The same message with each notification changed by `damage` first, as a noisy link delivers it.
    bool sendDamagedMessage(int cmd, int key, std::uint8_t status, const Bytes& data,
                            const std::function<void(Bytes& notification)>& damage);

    // One microphone packet of Opus frames from one arm; only after the start command.
    bool sendOpus(bool rightArm, const std::vector<Bytes>& opusFrames);
    bool micStarted() const { return micStarted_; }
    // While the microphone is started, the right arm sends MicrophoneTone's tone, two Opus frames every 40 ms.
    void sendToneFromMicrophone(bool on) { toneFromMicrophone_ = on; }

    // The canvas app: commands reassembled from indexed canvas frames (flags 0), each answered with a status and
    // the echo of the app id, or not at all. Entering and quitting also report the app's state.
    struct CanvasCommand {
        int key = 0;
        Bytes body;
    };
    struct CanvasAnswer {
        std::optional<std::uint8_t> status = 0;
        std::chrono::milliseconds delay{10};
    };
    void canvasAnswer(int key, CanvasAnswer answer) { canvasAnswers_[key] = answer; }
    // One answer for the next command of that key only, ahead of the standing one.
    void canvasAnswerOnce(int key, CanvasAnswer answer) { canvasOnce_[key].push_back(answer); }
    const std::vector<CanvasCommand>& canvasCommands() const { return canvasCommands_; }
    std::vector<int> canvasKeys() const;
    // The page content of the last update answered with success.
    const std::optional<Bytes>& shownPage() const { return shownPage_; }
    bool canvasEntered() const { return canvasEntered_; }

    // The firmware-update channel: requests on OTA TX answered on OTA RX. Blocks go sequentially in `blockSize`
    // slices unless `blocks` names the next slices; after the reset the glasses reboot (the link drops) and report
    // `rebootedPacked` and `rebootedDetail`.
    struct OtaSlice {
        std::uint32_t offset = 0;
        std::uint16_t length = 0;
        std::uint16_t delayMs = 0;
    };
    struct Ota {
        std::size_t firmwareSize = 0;
        Bytes deviceInfo{2, 3, 1, 2, 5, 1, 3, 2, 0, 0};
        Bytes canUpdate{0};
        bool crc = true;
        std::uint16_t blockSize = 128;
        std::deque<OtaSlice> blocks;
        Bytes validate{0};
        int syncPending = 0;
        std::optional<std::uint8_t> silentCommand;
        bool rebootOnReset = true;
        std::uint32_t rebootedPacked = (1u << 21) | (1u << 12) | 1u; // 0.1.1.1
        Bytes rebootedDetail{'v', '-', '5', '3', '7', 'c', 'f', '1', '-', 'r'};
    };
    void setOta(Ota ota)
    {
        ota_ = std::move(ota);
        otaImage_.assign(ota_.firmwareSize, 0);
    }
    // Commands of the OTA requests received, in order, and the image as the blocks wrote it.
    const std::vector<int>& otaCommands() const { return otaCommands_; }
    const Bytes& otaImage() const { return otaImage_; }
    int otaBadParts() const { return otaBadParts_; }

    // The glasses' clock as the last set-time command gave it: the 9-byte device time read field by field (year low
    // byte first, month 1-12, day, hour, minute, second, weekday 0 = Sunday, zone in signed quarter hours). A time
    // that is no calendar date, whose weekday is not that date's, or whose zone is beyond 12 hours either way is
    // refused with status 1 and counted as a bad frame.
    struct DeviceTime {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0, quarterHours = 0;
        bool operator==(const DeviceTime&) const = default;
    };
    const std::optional<DeviceTime>& clock() const { return clock_; }

    // The glasses lose power and start again: the link drops, the canvas app, its page and the microphone are off,
    // the clock is unset, and nothing half-received survives. They advertise again at once.
    void restart();

    // Command frames received, in order, and those that failed their checks.
    const std::vector<Command>& commands() const { return commands_; }
    std::vector<Command> commandsFor(int cmd, int key) const;
    int badFrames() const { return badFrames_; }

    static BleUuid serviceUuid();
    static BleUuid txUuid();
    static BleUuid rxUuid();
    static BleUuid micUuid();
    static BleUuid otaTxUuid();
    static BleUuid otaRxUuid();

protected:
    std::vector<PeerReply> handleWrite(const sim::SimWrite& write) override;

private:
    std::vector<PeerReply> answerCommand(const Command& command);
    std::vector<PeerReply> canvasFrame(const Bytes& frame);
    std::vector<PeerReply> otaRequest(const Bytes& frame);
    std::vector<PeerReply> answerCanvas(int key, const Bytes& body);
    // The received-format message as notifications of at most MTU - 3 bytes.
    std::vector<Bytes> pieces(int cmd, int key, std::uint8_t status, const Bytes& data);
    bool sendAll(const std::vector<Bytes>& notifications, const BleUuid& characteristic);
    void switchMicrophone(bool on);

    std::string name_;
    std::map<std::pair<int, int>, Answer> answers_;
    Bytes battery_{100, 100, 0, 0};
    Bytes packed_{0x01, 0x10, 0x20, 0x00};
    Bytes detail_;
    bool tws_ = true;
    bool micStarted_ = false;
    std::uint16_t micSequence_ = 0;
    bool toneFromMicrophone_ = false;
    MicrophoneTone tone_;
    std::vector<Command> commands_;
    std::map<int, CanvasAnswer> canvasAnswers_;
    std::map<int, std::vector<CanvasAnswer>> canvasOnce_;
    std::vector<CanvasCommand> canvasCommands_;
    Bytes canvasMessage_;
    std::optional<Bytes> shownPage_;
    bool canvasEntered_ = false;
    Ota ota_;
    Bytes otaImage_;
    std::vector<int> otaCommands_;
    OtaSlice otaSlice_;
    int otaSyncs_ = 0;
    int otaBadParts_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int badFrames_ = 0;
    std::optional<DeviceTime> clock_;
};

} // namespace vorlen::peers
