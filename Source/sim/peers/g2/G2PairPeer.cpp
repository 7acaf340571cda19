/*
 * Plays both arms of a simulated pair from the glasses' end of the link. A write enters
 * handleWrite, which joins packets per service and sync id, checks the CRC and decodes the fields;
 * the message is then logged, applied to the arm's page, microphone and IMU state by show, and
 * answered by answer according to the settings a test has made. Replies and the arm's own messages
 * go out through wire::frame, while raw packets and audio bypass it. The functions in reports only
 * build payloads, which need sendMessage to leave the arm. Each arm keeps its own page, buffers
 * and log.
 */
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"

#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorlen::peers::g2 {

namespace {

// Parses each text once and hands out a reference that stays valid, since map nodes do not move
// when others are added. The text must be a well-formed UUID, because the parse result is
// dereferenced directly.
const BleUuid& uuidOf(const char* text)
{
    static std::map<std::string, BleUuid> made;
    auto [it, inserted] = made.try_emplace(text);
    if (inserted)
        it->second = *BleUuid::parse(text);
    return it->second;
}

const BleUuid& serviceUuid()
{
    return uuidOf("00002760-08C2-11E1-9073-0E8AC72E0000");
}
const BleUuid& writeUuid()
{
    return uuidOf("00002760-08C2-11E1-9073-0E8AC72E5401");
}
const BleUuid& notifyUuid()
{
    return uuidOf("00002760-08C2-11E1-9073-0E8AC72E5402");
}
const BleUuid& audioUuid()
{
    return uuidOf("00002760-08C2-11E1-9073-0E8AC72E6402");
}

// Second byte of each packet that frame builds; handleWrite does not look at that byte in what the
// phone sends.
constexpr std::uint8_t GLASSES_MARKER = 0x12;
// Payload bytes per packet. With the 8-byte header a full packet is 244 bytes, and a last one is
// at most 8 + 235 + 2 = 245, which stays below the MTU of 251.
constexpr std::size_t PIECE = 236;

// Reads seven bits per byte, lowest group first, and moves `at` past what it consumed even on
// failure. AC 02 gives 0x2C + (2 << 7) = 300. False means the bytes ran out or ten bytes in a row
// had the continuation bit set.
bool readVarint(const Bytes& bytes, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto byte = bytes[at++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

void writeVarint(Bytes& out, std::uint64_t value)
{
    // The body runs before the test so that zero still produces one byte.
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.push_back(byte);
    } while (value);
}

} // namespace

// Empty both when the field is absent and when it arrived as bytes, so callers pick their default
// with value_or.
std::optional<std::int32_t> G2PeerMessage::varint(int field) const
{
    const auto it = fields.find(field);
    if (it == fields.end() || !std::holds_alternative<std::int32_t>(it->second))
        return std::nullopt;
    return std::get<std::int32_t>(it->second);
}

// A field that is present but empty gives an empty map, which callers can tell from nullopt, the
// answer for a missing field or a varint.
std::optional<Fields> G2PeerMessage::nested(int field) const
{
    const auto it = fields.find(field);
    if (it == fields.end() || !std::holds_alternative<Bytes>(it->second))
        return std::nullopt;
    return wire::readFields(std::get<Bytes>(it->second));
}

std::vector<Fields> G2PeerMessage::repeated(int field, int inner) const
{
    std::vector<Fields> list;
    const auto it = fields.find(field);
    if (it == fields.end() || !std::holds_alternative<Bytes>(it->second))
        return list;
    // Goes back to the raw bytes because Fields holds one value per number, so a second container
    // would have replaced the first.
    for (const auto& bytes : wire::readRepeated(std::get<Bytes>(it->second), inner))
        list.push_back(wire::readFields(bytes));
    return list;
}

namespace wire {

// CRC-16 with polynomial 0x1021, start value 0xFFFF, highest bit first and no final inversion. An
// empty input gives 0xFFFF.
std::uint16_t crc16(const Bytes& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const auto byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte) << 8;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Cuts the payload into packets that share one sync id and puts the CRC of the whole payload at
// the end of the last. 500 bytes become pieces of 236, 236 and 28. Count and index are single
// bytes, so the payload may have at most 255 pieces.
std::vector<Bytes> frame(std::uint8_t service, std::uint8_t syncId, const Bytes& payload)
{
    std::vector<Bytes> pieces;
    for (std::size_t at = 0; at < payload.size(); at += PIECE)
        pieces.emplace_back(payload.begin() + at, payload.begin() + std::min(payload.size(), at + PIECE));
    // The last piece must stay short of full to leave room for the CRC. A payload of exactly 236
    // bytes therefore takes two packets, the second holding the CRC alone, and an empty payload
    // still takes one.
    if (pieces.empty() || pieces.back().size() == PIECE)
        pieces.emplace_back();
    const auto crc = crc16(payload);
    std::vector<Bytes> packets;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // The length byte counts the CRC on the last packet, and the index starts at 1, so index
        // equal to count marks the end for the receiver.
        Bytes p{0xAA,
                GLASSES_MARKER,
                syncId,
                static_cast<std::uint8_t>(pieces[i].size() + (last ? 2 : 0)),
                static_cast<std::uint8_t>(pieces.size()),
                static_cast<std::uint8_t>(i + 1),
                service,
                0x00};
        p.insert(p.end(), pieces[i].begin(), pieces[i].end());
        if (last) {
            p.push_back(static_cast<std::uint8_t>(crc & 0xFF));
            p.push_back(static_cast<std::uint8_t>(crc >> 8));
        }
        packets.push_back(std::move(p));
    }
    return packets;
}

// Stops at the first malformed or unsupported field and returns what it had read until then. A
// field number that occurs twice keeps its last value.
Fields readFields(const Bytes& bytes)
{
    Fields fields;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t tag = 0;
        if (!readVarint(bytes, at, tag))
            break;
        // The low three bits of a tag are the wire type and the rest the field number: 0x1A is 26,
        // so field 3 of type 2.
        const int field = static_cast<int>(tag >> 3);
        const int type = static_cast<int>(tag & 7);
        std::uint64_t value = 0;
        if (type == 0) {
            if (!readVarint(bytes, at, value))
                break;
            // Keeping the low 32 bits turns a ten-byte negative varint back into the same negative
            // number.
            fields[field] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        } else if (type == 2) {
            // Comparing with the bytes that remain, not adding to `at`, keeps a huge length from
            // overflowing the check.
            if (!readVarint(bytes, at, value) || value > bytes.size() - at)
                break;
            fields[field] = Bytes(bytes.begin() + at, bytes.begin() + at + value);
            at += value;
        } else {
            break; // the phone sends nothing else
        }
    }
    return fields;
}

// Steps over fields with other numbers by their wire type, and on malformed input returns the
// occurrences found before it.
std::vector<Bytes> readRepeated(const Bytes& bytes, int wanted)
{
    std::vector<Bytes> found;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t tag = 0, value = 0;
        if (!readVarint(bytes, at, tag))
            break;
        const int type = static_cast<int>(tag & 7);
        if (type == 0) {
            if (!readVarint(bytes, at, value))
                break;
        } else if (type == 2) {
            if (!readVarint(bytes, at, value) || value > bytes.size() - at)
                break;
            if (static_cast<int>(tag >> 3) == wanted)
                found.emplace_back(bytes.begin() + at, bytes.begin() + at + value);
            at += value;
        } else {
            break;
        }
    }
    return found;
}

// Writes the pairs in the order given, and a number may occur more than once. {{1, 4}} becomes 08
// 04.
Bytes writeFields(const std::vector<std::pair<int, Field>>& fields)
{
    Bytes out;
    for (const auto& [field, value] : fields) {
        if (const auto* number = std::get_if<std::int32_t>(&value)) {
            writeVarint(out, static_cast<std::uint64_t>(field) << 3);
            // Sign extension to 64 bits makes a negative number ten bytes long, as protobuf
            // encodes an int32.
            writeVarint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(*number)));
        } else {
            const auto& bytes = std::get<Bytes>(value);
            writeVarint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
            writeVarint(out, bytes.size());
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

} // namespace wire

// The base is built first: config is static because no member exists yet at that point, and the
// tone and the timer need the base's runtime.
G2ArmPeer::G2ArmPeer(sim::SimWorld& world, Side side, std::string serial, std::array<std::uint8_t, 6> address,
                     std::string suffix)
    : PeerBase(world, config(side, suffix)), side_(side), serial_(std::move(serial)), address_(address),
      tone_(runtime()), imuTimer_(runtime())
{
    peripheral().setMtu(251);
    peripheral().delays().writeWithoutResponse = std::chrono::milliseconds(2);
}

// micOn_ follows the phone's switch even when no tone is wanted. toneFromMicrophone_ is read only
// here, so changing it takes effect at the next switch.
void G2ArmPeer::switchMicrophone(bool on)
{
    micOn_ = on;
    if (!on || !toneFromMicrophone_) {
        tone_.stop();
        return;
    }
    // A repeated switch-on leaves a running tone as it is.
    if (!tone_.running())
        tone_.start(std::chrono::milliseconds(50), [this] { sendAudio(tone_.lc3(5, 40)); });
}

void G2ArmPeer::switchImu(bool on, std::int32_t pace)
{
    // Stopping first lets a second request replace the pace of the running reports.
    imuTimer_.stop();
    imuPace_ = 0;
    if (!on)
        return;
    // A pace of zero or less becomes 1 ms, so the timer gets a positive interval.
    imuPace_ = std::max<std::int32_t>(pace, 1);
    // Glasses lying still on a table: gravity along z.
    imuTimer_.start(std::chrono::milliseconds(imuPace_), [this] {
        sendMessage(0xE0, reports::systemEvent(8, std::nullopt, reports::imuReport(0.0f, 0.0f, 9.8f)));
    });
}

std::optional<std::int32_t> G2ArmPeer::imuPace() const
{
    return imuTimer_.running() ? std::optional(imuPace_) : std::nullopt;
}

// Losing the link ends the IMU reports, and the phone has to ask for them again after
// reconnecting; the page and the microphone state stay.
void G2ArmPeer::linkChanged(bool connected)
{
    PeerBase::linkChanged(connected);
    if (!connected)
        switchImu(false, 0);
}

sim::SimPeripheralConfig G2ArmPeer::config(Side side, const std::string& suffix)
{
    sim::SimPeripheralConfig c;
    c.name = std::string("Even G2_") + (side == Side::left ? "L_" : "R_") + suffix;
    c.services = {sim::SimService{
        serviceUuid(),
        {sim::SimCharacteristic{writeUuid(), CharacteristicProperties::writeWithoutResponse, {}, false, {}},
         sim::SimCharacteristic{notifyUuid(), CharacteristicProperties::notify, {}, false, {}},
         sim::SimCharacteristic{audioUuid(), CharacteristicProperties::notify, {}, false, {}}}}};
    return c;
}

// Always 22 bytes: 2 of company id, 14 of serial and 6 of address. A longer serial is cut at 14,
// and address 66 55 44 33 22 11 goes out as 11 22 33 44 55 66.
Bytes G2ArmPeer::manufacturerData() const
{
    Bytes data{0xE9, 0x0A};
    for (std::size_t i = 0; i < 14; ++i)
        data.push_back(i < serial_.size() ? static_cast<std::uint8_t>(serial_[i]) : 0x00);
    for (auto it = address_.rbegin(); it != address_.rend(); ++it)
        data.push_back(*it);
    return data;
}

void G2ArmPeer::advertiseNow()
{
    AdvertisementData ad;
    ad.localName = peripheral().name();
    ad.manufacturerData = manufacturerData();
    advertise(ad);
}

std::vector<G2PeerMessage> G2ArmPeer::messagesFor(std::uint8_t service) const
{
    std::vector<G2PeerMessage> list;
    for (const auto& m : messages_)
        if (m.service == service)
            list.push_back(m);
    return list;
}

std::vector<PeerReply> G2ArmPeer::framedReplies(std::uint8_t service, const Bytes& payload, Clock::duration at)
{
    std::vector<PeerReply> replies;
    // The sync id advances once per message, so all its packets carry the same one; it wraps to 0
    // after 255.
    for (auto& packet : wire::frame(service, replySyncId_++, payload))
        replies.push_back({notifyUuid(), std::move(packet), at});
    return replies;
}

bool G2ArmPeer::sendMessage(std::uint8_t service, const Bytes& payload)
{
    bool all = true;
    // send stands before && so that the remaining packets are still tried after one has failed.
    for (const auto& reply : framedReplies(service, payload, {}))
        all = send(reply) && all;
    return all;
}

bool G2ArmPeer::sendRaw(const Bytes& packet)
{
    return send({notifyUuid(), packet, {}});
}

bool G2ArmPeer::sendAudio(const Bytes& lc3)
{
    return send({audioUuid(), lc3, {}});
}

namespace reports {

namespace {
// Wraps an event in field 13 of a command 2 message; the inner field number tells the kinds apart,
// 3 for system and 2 for text events.
Bytes eventMessage(int field, const Bytes& inner)
{
    return wire::writeFields({{1, 2}, {13, wire::writeFields({{field, inner}})}});
}
} // namespace

Bytes systemEvent(std::optional<std::int32_t> type, std::optional<std::int32_t> source, std::optional<Bytes> imu)
{
    std::vector<std::pair<int, Field>> fields;
    if (type)
        fields.emplace_back(1, *type);
    if (source)
        fields.emplace_back(2, *source);
    if (imu)
        fields.emplace_back(3, *imu);
    return eventMessage(3, wire::writeFields(fields));
}

Bytes textEvent(std::optional<std::int32_t> type)
{
    std::vector<std::pair<int, Field>> fields;
    if (type)
        fields.emplace_back(3, *type);
    return eventMessage(2, wire::writeFields(fields));
}

// Built by hand because writeFields has no fixed-32 type. Each value is a tag (0D, 15, 1D) and
// four bytes, lowest first, 15 in all; 9.8 becomes CD CC 1C 41.
Bytes imuReport(float x, float y, float z)
{
    Bytes out;
    int field = 1;
    for (const float v : {x, y, z}) {
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        out.push_back(static_cast<std::uint8_t>(field++ << 3 | 5));
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    }
    return out;
}

Bytes menuSelection(std::optional<std::int32_t> appId)
{
    if (!appId)
        return wire::writeFields({{1, 17}});
    return wire::writeFields({{1, 17}, {20, wire::writeFields({{1, *appId}})}});
}

Bytes dashboardToggle()
{
    // Field 1 with value 1, then field 3 present with no content.
    return {0x08, 0x01, 0x1A, 0x00};
}

Bytes ringStatus(std::optional<std::int32_t> connected, std::optional<std::int32_t> code)
{
    std::vector<std::pair<int, Field>> fields;
    if (connected)
        fields.emplace_back(1, *connected);
    if (code)
        fields.emplace_back(4, *code);
    return wire::writeFields({{1, 6}, {5, wire::writeFields(fields)}});
}

} // namespace reports

std::vector<PeerReply> G2ArmPeer::handleWrite(const sim::SimWrite& write)
{
    if (write.characteristic != writeUuid())
        return {};
    const auto& p = write.value;
    // The size test comes first so that p[3] can be read. Bytes beyond the stated length are
    // ignored.
    if (p.size() < 8 || p[0] != 0xAA || p.size() < 8u + p[3])
        return {};
    const std::uint8_t total = p[4];
    const std::uint8_t index = p[5];
    const std::uint8_t service = p[6];
    const std::uint8_t syncId = p[2];
    const bool last = index == total;
    const std::size_t length = p[3];
    // The last packet must hold the CRC; without this check length - 2 would wrap.
    if (last && length < 2)
        return {};
    // Keyed by both ids, so packets of different messages may interleave. A first packet drops
    // what an abandoned message left under the same key.
    auto& buffer = partial_[{service, syncId}];
    if (index <= 1)
        buffer.clear();
    buffer.insert(buffer.end(), p.begin() + 8, p.begin() + 8 + static_cast<std::ptrdiff_t>(length - (last ? 2 : 0)));
    if (!last)
        return {};
    Bytes payload = std::move(buffer);
    // Erased before the CRC is checked, so a damaged message leaves nothing behind for the next
    // one.
    partial_.erase({service, syncId});
    // The CRC is the last two bytes the length covers, low byte first: with length 30 they are
    // p[36] and p[37].
    const auto crc = static_cast<std::uint16_t>(p[8 + length - 2] | (p[8 + length - 1] << 8));
    if (wire::crc16(payload) != crc) {
        ++crcFailures_;
        return {};
    }
    G2PeerMessage message{arm(), service, syncId, payload, wire::readFields(payload), Clock::now()};
    messages_.push_back(message);
    // The state is updated before the reply is built. The message stays in the log whether or not
    // anything answers it.
    show(messages_.back());
    return answer(messages_.back());
}

void G2ArmPeer::show(const G2PeerMessage& message)
{
    if (message.service != 0xE0)
        return;
    const auto number = [](const Fields& fields, int field) {
        const auto it = fields.find(field);
        return it != fields.end() && std::holds_alternative<std::int32_t>(it->second)
                   ? std::optional(std::get<std::int32_t>(it->second))
                   : std::nullopt;
    };
    const auto bytes = [](const Fields& fields, int field) {
        const auto it = fields.find(field);
        return it != fields.end() && std::holds_alternative<Bytes>(it->second) ? std::get<Bytes>(it->second) : Bytes{};
    };
    switch (message.varint(1).value_or(-1)) {
    case 0:
    case 7: {
        // Commands 0 and 7 both put up a whole new page and differ only in the field that holds
        // its containers.
        const int field = message.varint(1) == 0 ? 3 : 7;
        Page page;
        for (const auto& text : message.repeated(field, 3))
            if (const auto id = number(text, 9)) {
                const auto content = bytes(text, 12);
                page.texts[*id] = std::string(content.begin(), content.end());
            }
        for (const auto& picture : message.repeated(field, 4))
            if (const auto id = number(picture, 5))
                page.pictures[*id] = {};
        page_ = std::move(page);
        // Half-received pictures belong to containers of the old page, whose ids the new page may
        // use again.
        incoming_.clear();
        switchMicrophone(false); // the microphone and the IMU go with the page
        switchImu(false, 0);
        break;
    }
    case 5:
        // An update replaces the container's whole text. The contains check keeps an unknown id
        // from creating a container through operator[].
        if (const auto update = message.nested(9); update && page_)
            if (const auto id = number(*update, 1); id && page_->texts.contains(*id)) {
                const auto content = bytes(*update, 5);
                page_->texts[*id] = std::string(content.begin(), content.end());
            }
        break;
    case 3:
        // Under any other imageAnswer setting the fragment is not stored, so the page keeps the
        // picture it had.
        if (const auto fragment = message.nested(5); fragment && page_ && imageAnswer == ImageAnswer::success) {
            const auto id = number(*fragment, 1);
            if (!id || !page_->pictures.contains(*id))
                break;
            auto& picture = incoming_[*id];
            // Fragment 0, or one without an index, starts the picture over, so a repeated transfer
            // does not append to the earlier try.
            if (number(*fragment, 6).value_or(0) == 0)
                picture.clear();
            const auto data = bytes(*fragment, 8);
            picture.insert(picture.end(), data.begin(), data.end());
            // The picture reaches the page once the gathered bytes meet the total in field 4: with
            // a total of 1000, fragments of 600 and 400 finish it at the second.
            if (static_cast<std::int32_t>(picture.size()) >= number(*fragment, 4).value_or(0)) {
                page_->pictures[*id] = std::move(picture);
                incoming_.erase(*id);
            }
        }
        break;
    case 9:
        page_.reset();
        incoming_.clear();
        switchMicrophone(false);
        switchImu(false, 0);
        break;
    case 15:
        // A control without field 1 switches the microphone off; a message without field 18
        // changes nothing.
        if (const auto control = message.nested(18))
            switchMicrophone(number(*control, 1).value_or(0) != 0);
        break;
    case 19:
        // The IMU control {20: {1: on, 2: pace}}; the glasses report on their page only.
        if (const auto control = message.nested(20); control && page_ && answersImuControl)
            switchImu(number(*control, 1).value_or(0) != 0, number(*control, 2).value_or(100));
        break;
    default:
        break;
    }
}

// The message log, the CRC failure count and the reply sync id carry over. The link is dropped
// before the arm advertises again.
void G2ArmPeer::restart()
{
    page_.reset();
    incoming_.clear();
    partial_.clear();
    switchMicrophone(false);
    switchImu(false, 0);
    dropLink();
    advertiseNow();
}

std::vector<PeerReply> G2ArmPeer::answer(const G2PeerMessage& message)
{
    const auto command = message.varint(1);
    if (message.service == 0x80 && command == 4) {
        // noResult answers with the command alone, while failure carries an explicit result of 0,
        // so the phone can meet both cases.
        switch (authAnswer) {
        case AuthAnswer::never:
            return {};
        case AuthAnswer::noResult:
            return framedReplies(0x80, wire::writeFields({{1, 4}}), authDelay);
        case AuthAnswer::success:
        case AuthAnswer::failure:
            return framedReplies(
                0x80,
                wire::writeFields(
                    {{1, 4}, {3, wire::writeFields({{1, std::int32_t{authAnswer == AuthAnswer::success ? 1 : 0}}})}}),
                authDelay);
        }
    }
    if (message.service == 0xE0 && command == 3) {
        const auto fragment = message.nested(5);
        if (!fragment || imageAnswer == ImageAnswer::silence)
            return {};
        auto value = [&](int field) {
            const auto it = fragment->find(field);
            return it != fragment->end() && std::holds_alternative<std::int32_t>(it->second)
                       ? std::get<std::int32_t>(it->second)
                       : 0;
        };
        // The reply echoes the fragment's index; wrongFragment raises it by one, so fragment 2 is
        // answered as 3. Code 4 is sent unless otherCode selects imageErrorCode.
        const std::int32_t index = value(6) + (imageAnswer == ImageAnswer::wrongFragment ? 1 : 0);
        const std::int32_t code = imageAnswer == ImageAnswer::otherCode ? imageErrorCode : 4;
        return framedReplies(0xE0, wire::writeFields({{6, wire::writeFields({{3, value(3)}, {6, index}, {8, code}})}}),
                             std::chrono::milliseconds(5));
    }
    if (message.service == 0x09 && command == 2) {
        // Either arm reports the versions of both sides, taken from its own settings.
        const Bytes info = wire::writeFields({{5, Bytes(leftVersion.begin(), leftVersion.end())},
                                              {6, Bytes(rightVersion.begin(), rightVersion.end())},
                                              {12, battery},
                                              {13, charging ? 1 : 0}});
        return framedReplies(0x09, wire::writeFields({{1, 2}, {4, info}}), std::chrono::milliseconds(10));
    }
    return {};
}

G2PairPeer::G2PairPeer(sim::SimWorld& world, std::string serial, std::array<std::uint8_t, 6> leftAddress)
    : serial_(std::move(serial))
{
    auto rightAddress = leftAddress;
    // Only the last octet is raised, with no carry: 0x11 becomes 0x12, and 0xFF would become 0x00.
    rightAddress[5] = static_cast<std::uint8_t>(rightAddress[5] + 1);
    // Both names end in the serial's last four characters, 3456 for S110LABC123456; a shorter
    // serial is used whole.
    const auto suffix = serial_.substr(serial_.size() > 4 ? serial_.size() - 4 : 0);
    left_ = std::make_unique<G2ArmPeer>(world, G2ArmPeer::Side::left, serial_, leftAddress, suffix);
    right_ = std::make_unique<G2ArmPeer>(world, G2ArmPeer::Side::right, serial_, rightAddress, suffix);
}

void G2PairPeer::advertise()
{
    left_->advertiseNow();
    right_->advertiseNow();
}

} // namespace vorlen::peers::g2
