#include "vorlen/sim/peers/nimo/NimoPeer.hpp"

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>
#include <utility>

namespace vorlen::peers {

namespace {

BleUuid uuid16(std::uint32_t value)
{
    return BleUuid::fromShort(value);
}

sim::SimPeripheralConfig configFor(const std::string& name, bool otaWriteWithoutResponse)
{
    using P = CharacteristicProperties;
    sim::SimPeripheralConfig config;
    config.name = name;
    config.services = {sim::SimService{
        NimoPeer::serviceUuid(),
        {sim::SimCharacteristic{NimoPeer::txUuid(), P::write, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::rxUuid(), P::notify, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::micUuid(), P::notify | P::write | P::writeWithoutResponse, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::otaTxUuid(),
                                otaWriteWithoutResponse ? P::write | P::writeWithoutResponse : P::write,
                                {},
                                false,
                                {}},
         sim::SimCharacteristic{NimoPeer::otaRxUuid(), P::notify, {}, false, {}}}}};
    return config;
}

// Day of week of a Gregorian date, 0 = Sunday (Sakamoto's method).
int weekdayOf(int year, int month, int day)
{
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The set-time payload as the glasses read it, or nothing when it is no valid time.
std::optional<NimoPeer::DeviceTime> readDeviceTime(const Bytes& p)
{
    if (p.size() != 9)
        return std::nullopt;
    NimoPeer::DeviceTime t{p[0] | (p[1] << 8), p[2], p[3], p[4], p[5], p[6], p[7], static_cast<std::int8_t>(p[8])};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysIn(t.year, t.month) || t.hour > 23 || t.minute > 59 ||
        t.second > 59 || t.weekday != weekdayOf(t.year, t.month, t.day) || t.quarterHours < -48 || t.quarterHours > 48)
        return std::nullopt;
    return t;
}

Bytes frameOf(const Bytes& body, int index)
{
    const auto header = nimo::NimoFrameCodec::transportHeader(body, index, true);
    Bytes frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace

BleUuid NimoPeer::serviceUuid()
{
    return uuid16(0x7033);
}
BleUuid NimoPeer::txUuid()
{
    return uuid16(0x2021);
}
BleUuid NimoPeer::rxUuid()
{
    return uuid16(0x2022);
}
BleUuid NimoPeer::micUuid()
{
    return uuid16(0x2025);
}
BleUuid NimoPeer::otaTxUuid()
{
    return uuid16(0x2001);
}
BleUuid NimoPeer::otaRxUuid()
{
    return uuid16(0x2002);
}

NimoPeer::NimoPeer(sim::SimWorld& world, std::string name, bool otaWriteWithoutResponse)
    : PeerBase(world, configFor(name, otaWriteWithoutResponse)), name_(std::move(name)), tone_(runtime())
{
}

void NimoPeer::switchMicrophone(bool on)
{
    micStarted_ = on;
    if (!on || !toneFromMicrophone_) {
        tone_.stop();
        return;
    }
    if (!tone_.running())
        tone_.start(std::chrono::milliseconds(40), [this] { sendOpus(true, {tone_.opus(), tone_.opus()}); });
}

void NimoPeer::advertiseName(std::optional<std::string> name)
{
    AdvertisementData data;
    data.localName = name.value_or(name_);
    advertise(data);
}

void NimoPeer::setPackedVersion(std::uint32_t packed)
{
    packed_ = {std::uint8_t(packed & 0xFF), std::uint8_t((packed >> 8) & 0xFF), std::uint8_t((packed >> 16) & 0xFF),
               std::uint8_t(packed >> 24)};
}

std::vector<NimoPeer::Command> NimoPeer::commandsFor(int cmd, int key) const
{
    std::vector<Command> out;
    for (const auto& command : commands_)
        if (command.cmd == cmd && command.key == key)
            out.push_back(command);
    return out;
}

std::vector<PeerReply> NimoPeer::handleWrite(const sim::SimWrite& write)
{
    if (write.characteristic == micUuid()) {
        const Bytes& v = write.value;
        if (v.size() >= 4 && v[0] == 0x52 && (v[1] == 0 || v[1] == 1))
            switchMicrophone(v[1] == 1);
        return {};
    }
    if (write.characteristic == otaTxUuid())
        return otaRequest(write.value);
    if (write.characteristic != txUuid())
        return {};
    if (const Bytes& f = write.value; f.size() >= 8 && f[0] == 0xBF && f[1] == 0x00 &&
                                      (f[6] != 0 || f[7] != 0 || !canvasMessage_.empty() ||
                                       (f.size() >= 10 && f[8] == 7 && (f[9] == 1 || f[9] == 3 || f[9] == 4))))
        return canvasFrame(f);

    // The glasses' own checks: magic, length, checksum over the body, and the 4-byte application header.
    const Bytes& v = write.value;
    if (v.size() < 12 || v[0] != 0xBF) {
        ++badFrames_;
        return {};
    }
    const std::size_t length = v[2] | (v[3] << 8);
    const int checksum = v[4] | (v[5] << 8);
    if (v.size() != 8 + length || length < 4 ||
        nimo::nimoCrc16(std::span(v).subspan(8, length)) != static_cast<std::uint16_t>(checksum)) {
        ++badFrames_;
        return {};
    }
    Command command{v[8], v[9], Bytes(v.begin() + 12, v.end()), v[1] == 0x02};
    commands_.push_back(command);
    if (command.cmd == nimo::NimoProtocol::CMD_SET_PARAMETER && command.key == nimo::NimoProtocol::SET_TIME) {
        const auto time = readDeviceTime(command.payload);
        if (!time) {
            // Refused, unless the glasses are told to stay silent.
            ++badFrames_;
            const auto found = answers_.find({command.cmd, command.key});
            if (found != answers_.end() && !found->second.status)
                return {};
            return {{rxUuid(), pieces(command.cmd, command.key, 1, {}).front(), std::chrono::milliseconds(10)}};
        }
        clock_ = time;
    }
    return answerCommand(command);
}

void NimoPeer::restart()
{
    switchMicrophone(false);
    canvasEntered_ = false;
    shownPage_.reset();
    canvasMessage_.clear();
    clock_.reset();
    dropLink();
    advertiseName();
}

std::vector<int> NimoPeer::canvasKeys() const
{
    std::vector<int> keys;
    for (const auto& c : canvasCommands_)
        keys.push_back(c.key);
    return keys;
}

std::vector<PeerReply> NimoPeer::canvasFrame(const Bytes& f)
{
    const std::size_t length = f[2] | (f[3] << 8);
    const int checksum = f[4] | (f[5] << 8);
    const int index = f[6] | (f[7] << 8);
    if (f.size() != 8 + length || nimo::nimoCrc16(std::span(f).subspan(8)) != static_cast<std::uint16_t>(checksum)) {
        ++badFrames_;
        canvasMessage_.clear();
        return {};
    }
    canvasMessage_.insert(canvasMessage_.end(), f.begin() + 8, f.end());
    if (index != 0)
        return {};
    Bytes message = std::exchange(canvasMessage_, {});
    if (message.size() < 4 || message[0] != 7 || message.size() != 4u + (message[2] | (message[3] << 8))) {
        ++badFrames_;
        return {};
    }
    return answerCanvas(message[1], Bytes(message.begin() + 4, message.end()));
}

std::vector<PeerReply> NimoPeer::answerCanvas(int key, const Bytes& body)
{
    canvasCommands_.push_back({key, body});
    CanvasAnswer how;
    if (auto once = canvasOnce_.find(key); once != canvasOnce_.end() && !once->second.empty()) {
        how = once->second.front();
        once->second.erase(once->second.begin());
    } else if (const auto found = canvasAnswers_.find(key); found != canvasAnswers_.end()) {
        how = found->second;
    }
    if (!how.status)
        return {};
    Bytes payload{*how.status, 0xFD};
    if (key == 4)
        payload.insert(payload.end(), {0, 0, 0});
    Bytes message{7, std::uint8_t(key), std::uint8_t(payload.size()), 0};
    message.insert(message.end(), payload.begin(), payload.end());
    const auto crc = nimo::nimoCrc16(message);
    Bytes frame{0xBF, 0x00, std::uint8_t(message.size()), 0, std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8), 0, 0};
    frame.insert(frame.end(), message.begin(), message.end());
    std::vector<PeerReply> replies{{rxUuid(), frame, how.delay}};
    if (*how.status == 0) {
        if (key == 4)
            shownPage_ = Bytes(body.begin() + 4, body.end());
        if (key == 1 || key == 3) {
            canvasEntered_ = key == 1;
            // The app's state report: 253 entered (1) or left (3).
            const Bytes header{6, 2, 2, 0, 0};
            Bytes state = header;
            state.insert(state.end(), {0xFD, std::uint8_t(key == 1 ? 1 : 3)});
            replies.push_back({rxUuid(), frameOf(state, 0), how.delay});
        }
    }
    return replies;
}

std::vector<PeerReply> NimoPeer::otaRequest(const Bytes& f)
{
    if (f.size() < 9 || f[0] != 0x70 || f[1] != 0x07 || f[2] != 0x6E || f[3] != 0xC0 ||
        f.size() != 8u + ((f[5] << 8) | f[6]) || f.back() != 0x33)
        return {};
    const std::uint8_t command = f[4];
    const std::uint8_t sequence = f[7];
    const Bytes params(f.begin() + 8, f.end() - 1);
    otaCommands_.push_back(command);
    const auto be32 = [](std::uint32_t v) {
        return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    const auto sliceBytes = [&](const OtaSlice& s) {
        Bytes b = be32(s.offset);
        b.insert(b.end(), {std::uint8_t(s.length >> 8), std::uint8_t(s.length)});
        return b;
    };
    Bytes body;
    switch (command) {
    case 0x02:
        body = ota_.deviceInfo;
        break;
    case 0xE1:
        body = sliceBytes({0, std::uint16_t(std::min<std::size_t>(16, ota_.firmwareSize))});
        break;
    case 0xE2:
        body = ota_.canUpdate;
        break;
    case 0xE3:
        otaSlice_ = {0, std::uint16_t(std::min<std::size_t>(ota_.blockSize, ota_.firmwareSize))};
        body = {0};
        {
            const auto slice = sliceBytes(otaSlice_);
            body.insert(body.end(), slice.begin(), slice.end());
        }
        body.push_back(ota_.crc ? 1 : 0);
        break;
    case 0xE5: {
        const std::size_t tail = ota_.crc ? 4 : 0;
        if (params.size() < 4 + tail + 1) {
            ++otaBadParts_;
            return {};
        }
        const std::uint32_t address = (params[0] << 24) | (params[1] << 16) | (params[2] << 8) | params[3];
        const Bytes data(params.begin() + 4, params.end() - static_cast<long>(tail));
        if (ota_.crc) {
            const std::uint32_t crc = (params[params.size() - 4] << 24) | (params[params.size() - 3] << 16) |
                                      (params[params.size() - 2] << 8) | params[params.size() - 1];
            std::uint32_t c = 0xFFFFFFFF;
            for (const auto b : data) {
                c ^= b;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            if (~c != crc)
                ++otaBadParts_;
        }
        if (address + data.size() <= otaImage_.size())
            std::copy(data.begin(), data.end(), otaImage_.begin() + address);
        // Only the part that completes the slice is answered.
        if (address + data.size() != otaSlice_.offset + otaSlice_.length)
            return {};
        OtaSlice next;
        if (!ota_.blocks.empty()) {
            next = ota_.blocks.front();
            ota_.blocks.pop_front();
        } else if (const std::size_t end = otaSlice_.offset + otaSlice_.length; end < ota_.firmwareSize) {
            next = {std::uint32_t(end), std::uint16_t(std::min<std::size_t>(ota_.blockSize, ota_.firmwareSize - end)),
                    0};
        }
        otaSlice_ = next;
        body = {0};
        const auto slice = sliceBytes(next);
        body.insert(body.end(), slice.begin(), slice.end());
        body.insert(body.end(), {std::uint8_t(next.delayMs >> 8), std::uint8_t(next.delayMs)});
        break;
    }
    case 0xE6:
        body = ota_.validate;
        break;
    case 0xE8:
        body = {std::uint8_t(otaSyncs_++ < ota_.syncPending ? 1 : 0)};
        break;
    case 0x03:
        // The glasses reboot into the new firmware: the link drops and the versions change.
        if (!ota_.rebootOnReset)
            return {};
        setPackedVersion(ota_.rebootedPacked);
        detail_ = ota_.rebootedDetail;
        postDelayed(std::chrono::milliseconds(20), [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock())
                dropLink();
        });
        return {};
    default:
        return {};
    }
    if (ota_.silentCommand == command)
        return {};
    const std::size_t length = body.size() + 2;
    Bytes answer{0x70, 0x07, 0x6E, 0x00, command, std::uint8_t(length >> 8), std::uint8_t(length), 0, sequence};
    answer.insert(answer.end(), body.begin(), body.end());
    answer.push_back(0x33);
    return {{otaRxUuid(), answer, std::chrono::milliseconds(5)}};
}

std::vector<PeerReply> NimoPeer::answerCommand(const Command& command)
{
    using namespace nimo::NimoProtocol;
    if (command.cmd != CMD_GET_PARAMETER && command.cmd != CMD_SET_PARAMETER && command.cmd != CMD_CONTROL_FACTORY)
        return {};
    Answer how;
    if (const auto found = answers_.find({command.cmd, command.key}); found != answers_.end())
        how = found->second;
    // The phone type goes out without an acknowledgement request and is not answered.
    if (!how.status || (!command.needsAck && !answers_.contains({command.cmd, command.key})))
        return {};

    Bytes data;
    if (command.cmd == CMD_GET_PARAMETER && *how.status == 0) {
        switch (command.key) {
        case GET_BATTERY:
            data = battery_;
            break;
        case GET_VERSION:
            data = packed_;
            break;
        case GET_VERSION_DETAIL:
            data = detail_;
            break;
        case GET_TWS_STATUS:
            data = {std::uint8_t(tws_ ? 1 : 0)};
            break;
        default:
            break;
        }
    }
    std::vector<PeerReply> replies;
    for (auto& piece : pieces(command.cmd, command.key, *how.status, data))
        replies.push_back({rxUuid(), std::move(piece), how.delay});
    return replies;
}

std::vector<Bytes> NimoPeer::pieces(int cmd, int key, std::uint8_t status, const Bytes& data)
{
    const Bytes header{std::uint8_t(cmd), std::uint8_t(key), std::uint8_t(data.size() & 0xFF),
                       std::uint8_t((data.size() >> 8) & 0xFF), status};
    const std::size_t room = static_cast<std::size_t>(std::max(peripheral().mtu() - 3, 14)) - 8 - header.size();
    if (data.size() <= room) {
        Bytes body = header;
        body.insert(body.end(), data.begin(), data.end());
        return {frameOf(body, 0)};
    }
    std::vector<Bytes> out;
    const std::size_t count = (data.size() + room - 1) / room;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes body = header;
        const auto from = data.begin() + static_cast<long>(i * room);
        body.insert(body.end(), from, from + static_cast<long>(std::min(room, data.size() - i * room)));
        out.push_back(frameOf(body, i + 1 == count ? 0 : static_cast<int>(i + 1)));
    }
    return out;
}

bool NimoPeer::sendAll(const std::vector<Bytes>& notifications, const BleUuid& characteristic)
{
    bool all = true;
    for (const auto& value : notifications)
        all = send({characteristic, value, {}}) && all;
    return all;
}

bool NimoPeer::sendMessage(int cmd, int key, std::uint8_t status, const Bytes& data)
{
    return sendAll(pieces(cmd, key, status, data), rxUuid());
}

bool NimoPeer::sendDamagedMessage(int cmd, int key, std::uint8_t status, const Bytes& data,
                                  const std::function<void(Bytes& notification)>& damage)
{
    auto notifications = pieces(cmd, key, status, data);
    for (auto& n : notifications)
        damage(n);
    return sendAll(notifications, rxUuid());
}

bool NimoPeer::sendTwsReport(bool up)
{
    return sendMessage(6, 3, 0, {std::uint8_t(up ? 1 : 0)});
}

bool NimoPeer::sendHeartbeat(bool tws, bool peerReady, std::size_t bodyLength)
{
    Bytes data{3};
    Bytes body(bodyLength, 0);
    if (body.size() > 8)
        body[8] = tws ? 1 : 0;
    if (body.size() > 9)
        body[9] = peerReady ? 1 : 0;
    data.insert(data.end(), body.begin(), body.end());
    return sendMessage(6, 4, 0, data);
}

bool NimoPeer::sendBatteryReport(int left, int right, bool leftCharging, bool rightCharging)
{
    return sendMessage(6, 4, 0,
                       {5, std::uint8_t(left), std::uint8_t(right), std::uint8_t(leftCharging ? 1 : 0),
                        std::uint8_t(rightCharging ? 1 : 0)});
}

bool NimoPeer::sendInput(int code)
{
    return sendMessage(6, 1, 0, {std::uint8_t(code)});
}

bool NimoPeer::sendAppState(int appId, int phase)
{
    return sendMessage(6, 2, 0, {std::uint8_t(appId), std::uint8_t(phase)});
}

bool NimoPeer::sendOpus(bool rightArm, const std::vector<Bytes>& opusFrames)
{
    if (!micStarted_)
        return false;
    const std::uint16_t sequence = micSequence_++;
    Bytes body{std::uint8_t(sequence & 0xFF), std::uint8_t(sequence >> 8), std::uint8_t(opusFrames.size()), 0};
    for (const auto& opus : opusFrames) {
        // An 8-byte entry header whose byte 3 is the Opus length, then the packet.
        Bytes entry(8, 0);
        entry[3] = static_cast<std::uint8_t>(opus.size());
        entry.insert(entry.end(), opus.begin(), opus.end());
        body.push_back(static_cast<std::uint8_t>(entry.size()));
        body.insert(body.end(), entry.begin(), entry.end());
    }
    Bytes packet{0x52, std::uint8_t(rightArm ? 3 : 2), std::uint8_t(body.size() & 0xFF),
                 std::uint8_t(body.size() >> 8)};
    packet.insert(packet.end(), body.begin(), body.end());
    return send({micUuid(), packet, {}});
}

} // namespace vorlen::peers
