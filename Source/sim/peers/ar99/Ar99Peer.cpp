/*
 * Simulates the glasses' end of the link: it advertises, offers the control, audio and update
 * services, and turns what the phone writes into replies. Writes enter through handleWrite, which
 * passes update frames straight to answerOta and gathers control chunks in partial_ until a
 * message is whole and answer can build its reply. An update is a loop led by the glasses: they
 * ask for a range, data frames move otaCursor_ through it, and its end brings the next request or
 * the verdict. The image, its received flags and the script position outlive a dropped link so
 * that an update can resume; partial_ does not.
 */
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"

#include "vorlen/ar99/Ar99OtaProtocol.hpp"
#include "vorlen/ar99/Ar99Proto.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen::peers {

using namespace std::chrono_literals;
using namespace ar99;

namespace {

// Runs before the peer exists, because its result feeds the PeerBase constructor, so it may depend
// on the options alone.
sim::SimPeripheralConfig configOf(const Ar99Peer::Options& options)
{
    sim::SimPeripheralConfig config;
    config.identifier = options.identifier;
    config.name = options.localName;
    config.advertisement.localName = options.localName;
    config.advertisement.manufacturerData = Ar99Peer::manufacturerData(options);
    const CharacteristicProperties write{
        options.writeWithoutResponse ? CharacteristicProperties::write | CharacteristicProperties::writeWithoutResponse
                                     : std::uint32_t{CharacteristicProperties::write}};
    config.services.push_back(sim::SimService{
        Ar99BLE::ctrlService(),
        {sim::SimCharacteristic{Ar99BLE::ctrlHostToSlave(), write, {}, false, {}},
         sim::SimCharacteristic{
             Ar99BLE::ctrlSlaveToHost(), CharacteristicProperties{CharacteristicProperties::notify}, {}, false, {}}}});
    // Without Opus the whole service is absent, so the phone does not discover it, rather than
    // finding one that stays silent.
    if (options.withOpus)
        config.services.push_back(
            sim::SimService{Ar99BLE::opusService(),
                            {sim::SimCharacteristic{Ar99BLE::opusSlaveToHost(),
                                                    CharacteristicProperties{CharacteristicProperties::notify},
                                                    {},
                                                    false,
                                                    {}}}});
    config.services.push_back(sim::SimService{
        Ar99BLE::otaService(),
        {sim::SimCharacteristic{Ar99BLE::otaWrite(),
                                CharacteristicProperties{options.otaWriteWithoutResponse
                                                             ? CharacteristicProperties::write |
                                                                   CharacteristicProperties::writeWithoutResponse
                                                             : std::uint32_t{CharacteristicProperties::write}},
                                {},
                                false,
                                {}},
         sim::SimCharacteristic{
             Ar99BLE::otaNotify(), CharacteristicProperties{CharacteristicProperties::notify}, {}, false, {}}}});
    return config;
}

} // namespace

// Lays out prefix, project name, zero padding, two addresses and serial. The default options give
// 2 + 4 + 4 + 12 + 12 = 34 bytes; base 0 with the same name and serial gives 32.
Bytes Ar99Peer::manufacturerData(const Options& options)
{
    Bytes data;
    if (options.base == 2)
        data = {0x4C, 0x58};
    Bytes project(options.projectName.begin(), options.projectName.end());
    // This both pads and cuts: "AB" becomes 41 42 00 00, and a six-character name keeps its first
    // four.
    project.resize(4, 0x00);
    data.insert(data.end(), project.begin(), project.end());
    // The padding fixes the first address at offset base + 8, which is 10 for base 2. After the
    // XOR, 0xAA goes out as 0x07 and the two last bytes as 0xAC and 0xAF.
    data.resize(options.base + 8, 0x00);
    // Both addresses go out XOR 0xAD: AA:BB:CC:DD:EE:01 and AA:BB:CC:DD:EE:02.
    for (const std::uint8_t last : {0x01, 0x02})
        for (const std::uint8_t byte : {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, static_cast<int>(last)})
            data.push_back(static_cast<std::uint8_t>(byte ^ 0xAD));
    data.insert(data.end(), options.serial.begin(), options.serial.end());
    return data;
}

Ar99Peer::Ar99Peer(sim::SimWorld& world, Options options) : PeerBase(world, configOf(options)), tone_(runtime())
{
    advertise(configOf(options).advertisement);
}

void Ar99Peer::switchMicrophone(bool on)
{
    // The state is recorded even when no tone is wanted, so recording() follows the phone's
    // commands and not the audio. toneFromMicrophone_ is read only here, so a change to it takes
    // effect at the next start or stop.
    recording_ = on;
    if (!on || !toneFromMicrophone_) {
        tone_.stop();
        return;
    }
    // A repeated start leaves the running timer alone, which keeps the frames at their pace.
    if (tone_.running())
        return;
    // One 48-byte frame to a notification, every 20 ms: the frame prefix, four header bytes the phone does not read,
    // then one 40-byte packet.
    tone_.start(std::chrono::milliseconds(20), [this] {
        Bytes frame{0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00};
        const auto packet = tone_.opus();
        frame.insert(frame.end(), packet.begin(), packet.end());
        sendOpus(frame);
    });
}

// Only the command numbers are listed, not their functions, so the same number under funcComm and
// funcCommDisplay looks alike here.
std::vector<std::int64_t> Ar99Peer::commands() const
{
    std::vector<std::int64_t> out;
    for (const auto& r : received_)
        out.push_back(r.header.cmd);
    return out;
}

std::vector<PeerReply> Ar99Peer::handleWrite(const sim::SimWrite& write)
{
    // Each update write is taken as one whole frame, so it bypasses the chunk buffer and cannot
    // disturb a control message that is half received.
    if (write.characteristic == Ar99BLE::otaWrite())
        return answerOta(write);
    if (write.characteristic != Ar99BLE::ctrlHostToSlave())
        return {};
    // A chunk that begins with the marker starts a message; the phone never writes anything else first.
    const auto& marker = Ar99Protocol::messageStart;
    const bool starts =
        write.value.size() >= marker.size() && std::equal(marker.begin(), marker.end(), write.value.begin());
    std::vector<PeerReply> replies;
    // Bytes still held here did not pass the completeness test below, for instance because they
    // ended in a full-size chunk with no payload parsed. A new marker shows that nothing more
    // belongs to them, so they are answered if their header parses and dropped otherwise. One
    // write can thus yield two replies, the older message's first.
    if (starts && !partial_.empty()) {
        if (const auto header = parseHeader(partial_)) {
            received_.push_back({*header, Clock::now()});
            auto more = answer(*header);
            replies.insert(replies.end(), more.begin(), more.end());
        }
        partial_.clear();
    }
    // Appending comes before parsing, because a message may be split at any point between chunks.
    // When the size matches but the chunk is full and the payload is empty, the bytes wait for the
    // next marker.
    partial_.insert(partial_.end(), write.value.begin(), write.value.end());
    // A message is whole once it parses with its payload field complete, or it is the last chunk of its size.
    if (const auto header = parseHeader(partial_);
        header && (static_cast<std::size_t>(header->totalBytes) == partial_.size()) &&
        (write.value.size() < static_cast<std::size_t>(Ar99Protocol::bleWriteChunkSize) || !header->payload.empty())) {
        received_.push_back({*header, Clock::now()});
        auto more = answer(*header);
        replies.insert(replies.end(), more.begin(), more.end());
        partial_.clear();
    }
    return replies;
}

void Ar99Peer::linkChanged(bool connected)
{
    PeerBase::linkChanged(connected);
    // Bytes of the old link must not stay, or the first marker on a new link would have them
    // answered there.
    partial_.clear();
}

// Swaps the direction of the request, from the glasses to the phone, while repeating its function
// and command. The sequence number comes from the counter that sendControl also uses, so replies
// and unprompted messages share one numbering.
PeerReply Ar99Peer::reply(std::int64_t function, std::int64_t cmd, const Bytes& payload)
{
    return {Ar99BLE::ctrlSlaveToHost(),
            buildMessage(function, cmd, payload, Ar99Protocol::targetGlassMcuDisplay, Ar99Protocol::targetMobileApp,
                         true, sequence_.next()),
            20ms};
}

// Builds the payload field by field in a switch, then wraps it once at the end with the request's
// own function and command. Returning an empty list means silence, which is what the phone sees
// for an unknown function or command.
std::vector<PeerReply> Ar99Peer::answer(const Ar99MessageHeader& request)
{
    using namespace Ar99ProtoWriter;
    Bytes payload;
    const auto success = [&](bool ok) { writeBool(1, ok, payload); };
    if (request.function == Ar99Protocol::funcComm && request.cmd == Ar99Protocol::cmdCommSetTime) {
        success(true);
        // The time is echoed from the request's first field, whatever its number. An empty request
        // gets the success field alone, and an unreadable value is echoed as 0.
        Ar99ProtoReader reader(request.payload);
        if (reader.nextField())
            writeInt64(2, static_cast<std::int64_t>(reader.readVarint().value_or(0)), payload);
        return {reply(request.function, request.cmd, payload)};
    }
    if (request.function != Ar99Protocol::funcCommDisplay)
        return {};
    switch (request.cmd) {
    case Ar99Protocol::cmdDisplayGetBattery:
        // Silence instead of a failure reply lets a test exercise the phone's timeout.
        if (!answerBattery)
            return {};
        success(true);
        writeUInt32(2, batteryLevel, payload);
        writeBool(3, charging, payload);
        break;
    case Ar99Protocol::cmdDisplayGetDeviceInfo:
        success(true);
        writeString(5, "1.2.3", payload);
        writeString(6, "AR99 Glasses", payload);
        writeString(7, "AR99", payload);
        writeString(8, "AA:BB:CC:DD:EE:03", payload);
        writeString(9, "123456789012", payload);
        break;
    case Ar99Protocol::cmdDisplayGetBright:
    case Ar99Protocol::cmdDisplaySetBright: {
        // Get and set share one answer, so a set reports the value just stored. A set without any
        // field leaves brightness as it was, and one whose value cannot be read stores 0.
        if (request.cmd == Ar99Protocol::cmdDisplaySetBright) {
            Ar99ProtoReader reader(request.payload);
            if (reader.nextField())
                brightness = static_cast<std::int64_t>(reader.readVarint().value_or(0));
        }
        success(true);
        writeUInt32(2, brightness, payload);
        break;
    }
    case Ar99Protocol::cmdDisplaySetLanguage:
        success(true);
        writeUInt32(2, Ar99Protocol::displayLanguageEnglish, payload);
        break;
    case Ar99Protocol::cmdDisplayCtrlFactoryReset:
        success(true);
        writeUInt32(2, Ar99Protocol::factoryResetConfirmCode, payload);
        break;
    case Ar99Protocol::cmdDisplayCtrlSysFunction:
        // This success flag is scripted, so a refusal can be played by clearing
        // minimalModeSuccess.
        success(minimalModeSuccess);
        break;
    case Ar99Protocol::cmdDisplayCtrlMinimalTextStart:
    case Ar99Protocol::cmdDisplayCtrlMinimalTextSet:
    case Ar99Protocol::cmdDisplayCtrlMinimalTextClear:
        success(true);
        break;
    case Ar99Protocol::cmdDisplayCtrlAudioRecord: {
        // Field 1 of the request means "stop"; the answer confirms the state.
        Ar99ProtoReader reader(request.payload);
        // A request without fields means start, as does a first field of 0; any other value means
        // stop.
        const bool stop = reader.nextField() && reader.readVarint().value_or(0) != 0;
        switchMicrophone(!stop);
        success(true);
        writeBool(2, stop, payload);
        break;
    }
    default:
        return {};
    }
    return {reply(request.function, request.cmd, payload)};
}

// The update service.

namespace {

// Only the low 32 bits go out, lowest byte first: 100000 is 0x000186A0 and becomes A0 86 01 00.
void appendLE32(Bytes& out, std::int64_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
}

// Encodes type, 16-bit little-endian length, then the value: type 0x01 with four bytes starts 01
// 04 00.
Bytes element(std::uint8_t type, const Bytes& value)
{
    Bytes out{type, static_cast<std::uint8_t>(value.size() & 0xFF), static_cast<std::uint8_t>(value.size() >> 8)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

} // namespace

bool Ar99Peer::otaImageComplete() const
{
    // all_of is true for an empty list, so without the first test a peer that was never offered an
    // image would count as complete.
    return !otaHave_.empty() && std::all_of(otaHave_.begin(), otaHave_.end(), [](bool have) { return have; });
}

PeerReply Ar99Peer::otaFrame(std::uint8_t command, const Bytes& parameters)
{
    return {Ar99BLE::otaNotify(), Ar99OtaProtocol::buildFrame(command, 0x00, parameters), 10ms};
}

// Takes the next scripted range, or else the first missing byte up to the end, and moves the
// cursor there. Asking changes state, so call it only when the request is really sent. Returns
// nullopt once the script has run out and no byte is missing.
std::optional<PeerReply> Ar99Peer::nextOtaRequest()
{
    std::int64_t offset = 0;
    std::int64_t length = 0;
    if (otaRangeIndex_ < ota.ranges.size()) {
        offset = ota.ranges[otaRangeIndex_].first;
        length = ota.ranges[otaRangeIndex_].second;
        // With two ranges A and B and repeats 2 the requests run A, A, B, B; a repeats of 0 or
        // less counts as 1. The index moves on when the last request is made, not when its data
        // arrives, so bytes lost with the link are found later by the search for missing ones.
        if (++otaRangeRepeat_ >= std::max(ota.repeats, 1)) {
            ++otaRangeIndex_;
            otaRangeRepeat_ = 0;
        }
    } else {
        const auto lacking = std::find(otaHave_.begin(), otaHave_.end(), false);
        if (lacking == otaHave_.end())
            return std::nullopt;
        offset = lacking - otaHave_.begin();
    }
    const auto size = static_cast<std::int64_t>(otaImage_.size());
    otaCursor_ = offset;
    // In an image of 1000 bytes, offset 900 with length 200 ends at 1000 and not 1100, since the
    // phone has no more to send. Length 0 also ends at 1000.
    otaRangeEnd_ = length > 0 ? std::min(size, offset + length) : size;
    Bytes value;
    appendLE32(value, offset);
    Bytes parameters = element(0x01, value);
    // The length element is left out for 0, which asks for everything from the offset on.
    if (length != 0) {
        value.clear();
        appendLE32(value, length);
        const auto more = element(0x02, value);
        parameters.insert(parameters.end(), more.begin(), more.end());
    }
    return otaFrame(Ar99OtaCommand::requireImageData, parameters);
}

// Handles one update frame and changes the image state before any reply goes out. A scripted power
// cut or link drop returns an empty list, so replies already gathered for that frame are lost too.
std::vector<PeerReply> Ar99Peer::answerOta(const sim::SimWrite& write)
{
    const auto header = Ar99OtaProtocol::parseFrameHeader(write.value);
    if (!header || header->serviceId != Ar99OtaCommand::serviceId)
        return {};
    otaCommands_.push_back(header->command);
    const std::span<const std::uint8_t> parameters =
        std::span<const std::uint8_t>(write.value).subspan(Ar99OtaProtocol::headerLength);
    std::vector<PeerReply> replies;
    switch (header->command) {
    case Ar99OtaCommand::requestUpgrade: {
        if (cutsPowerAt(OtaScript::Moment::upgradeRequest))
            return {};
        // The image size is a little-endian number at parameter bytes 6 to 9; a shorter request
        // counts as size 0. Size alone decides whether the held image is kept.
        const auto size = parameters.size() >= 10 ? Ar99OtaByteUtils::readInt32LE(parameters, 6) : 0;
        // A new image, or the same one again after a reconnection: what already arrived is kept.
        if (static_cast<std::int64_t>(otaImage_.size()) != size) {
            otaImage_.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0);
            otaHave_.assign(otaImage_.size(), false);
            otaBytesReceived_ = 0;
            otaDropped_ = false;
            otaPowerCut_ = false;
            otaRangeIndex_ = 0;
            otaRangeRepeat_ = 0;
        }
        Bytes result;
        appendLE32(result, ota.upgradeResult);
        replies.push_back(otaFrame(Ar99OtaCommand::requestUpgrade, element(0x7F, result)));
        break;
    }
    case Ar99OtaCommand::connectNegotiation:
        // The block size goes out low byte first: 512 gives the element 03 02 00 00 02.
        replies.push_back(otaFrame(Ar99OtaCommand::connectNegotiation,
                                   element(0x03, {static_cast<std::uint8_t>(ota.blockSize & 0xFF),
                                                  static_cast<std::uint8_t>(ota.blockSize >> 8)})));
        break;
    case Ar99OtaCommand::negotiationResult:
        if (cutsPowerAt(OtaScript::Moment::negotiationResult))
            return {};
        replies.push_back(otaFrame(Ar99OtaCommand::negotiationResult, {}));
        // After a reconnection the image may be whole already: the glasses then give their verdict at once.
        replies.push_back(nextOtaRequestOrVerdict());
        break;
    case Ar99OtaCommand::sendImageData: {
        if (parameters.size() < 5)
            return {};
        // Byte 0 is the sequence number, bytes 1 to 4 the CRC of the block, and the block itself
        // starts at byte 5. The frame carries no offset, so the block's place comes from
        // otaCursor_ alone.
        const auto block = parameters.subspan(5);
        const auto crc = static_cast<std::uint32_t>(Ar99OtaByteUtils::readInt32LE(parameters, 1));
        otaDataFrames_.push_back({otaCursor_, block.size(), parameters[0], write.type == WriteType::withResponse});
        const bool intact = crc == Ar99OtaCrc32::calculate(block);
        if (!intact)
            ++otaCrcFailures_;
        // A block that fails its CRC or would run past the image is not stored, and its flags stay
        // false.
        const auto at = otaCursor_;
        if (intact && at >= 0 &&
            at + static_cast<std::int64_t>(block.size()) <= static_cast<std::int64_t>(otaImage_.size()))
            for (std::size_t i = 0; i < block.size(); ++i) {
                otaImage_[static_cast<std::size_t>(at) + i] = block[i];
                otaHave_[static_cast<std::size_t>(at) + i] = true;
            }
        // The cursor moves on for a bad block as well, so the phone can finish the range. If bytes
        // 200 to 399 were damaged, a later request starts again at 200. The byte count includes
        // damaged and repeated blocks.
        otaCursor_ += static_cast<std::int64_t>(block.size());
        otaBytesReceived_ += static_cast<std::int64_t>(block.size());
        std::uint8_t status = 0;
        if (ota.failWriteAtByte && otaBytesReceived_ >= *ota.failWriteAtByte)
            status = ota.failStatus;
        Bytes answer;
        // This reply is a bare offset and status, not an element: a cursor of 400 with status 0
        // gives 90 01 00 00 00.
        appendLE32(answer, otaCursor_);
        answer.push_back(status);
        replies.push_back(otaFrame(Ar99OtaCommand::sendImageData, answer));
        if (ota.dropLinkAfterBytes && !otaDropped_ && otaBytesReceived_ >= *ota.dropLinkAfterBytes) {
            otaDropped_ = true;
            dropLink();
            return {};
        }
        // The block is already stored at this point, so it survives the cut.
        if (cutsPowerAt(OtaScript::Moment::imageData))
            return {};
        // After a nonzero status nothing more is requested, which leaves the next step to the
        // phone.
        if (status == 0 && otaCursor_ >= otaRangeEnd_) {
            // This matches the case in which nextOtaRequest would have nothing left to ask for, so
            // the cut replaces the verdict and not a further request.
            if (otaImageComplete() && otaRangeIndex_ >= ota.ranges.size() && cutsPowerAt(OtaScript::Moment::verifying))
                return {};
            replies.push_back(nextOtaRequestOrVerdict());
        }
        break;
    }
    default:
        break;
    }
    return replies;
}

PeerReply Ar99Peer::nextOtaRequestOrVerdict()
{
    if (auto request = nextOtaRequest())
        return *request;
    // One counted CRC failure is enough for a result of 0, even if the same bytes later arrived
    // intact.
    const std::uint8_t result = otaImageComplete() && otaCrcFailures_ == 0 ? 1 : 0;
    auto verdict =
        otaFrame(Ar99OtaCommand::validateImage, ota.validationAsElement ? element(0x01, {result}) : Bytes{result});
    verdict.delay = ota.verifyTime;
    return verdict;
}

// Cuts the power and returns true if the script names this moment; the caller must then send
// nothing. otaPowerCut_ stops a second cut when the phone resumes, until a different image size
// clears it.
bool Ar99Peer::cutsPowerAt(OtaScript::Moment moment)
{
    if (ota.powerCutAt != moment || otaPowerCut_)
        return false;
    otaPowerCut_ = true;
    cutPower();
    return true;
}

void Ar99Peer::cutPower()
{
    powered_ = false;
    // Recording has to be ended here, since losing the link alone leaves it on.
    switchMicrophone(false);
    stopAdvertising();
    dropLink();
}

void Ar99Peer::restorePower()
{
    powered_ = true;
    peripheral().setAdvertising(true);
}

bool Ar99Peer::sendControl(std::int64_t function, std::int64_t cmd, const Bytes& payload, bool isResponse)
{
    return sendControlBytes(buildMessage(function, cmd, payload, Ar99Protocol::targetGlassMcuDisplay,
                                         Ar99Protocol::targetMobileApp, isResponse, sequence_.next()));
}

// Sends the bytes as given, without a header or a sequence number, so a test can also send
// malformed messages or single chunks.
bool Ar99Peer::sendControlBytes(const Bytes& bytes)
{
    return send({Ar99BLE::ctrlSlaveToHost(), bytes, {}});
}

bool Ar99Peer::sendOpus(const Bytes& bytes)
{
    return send({Ar99BLE::opusSlaveToHost(), bytes, {}});
}

} // namespace vorlen::peers
