/*
 * Turns notifications into whole frames: ingest passes an unsplit frame through, collects numbered
 * pieces per key in pending_, and on index 0 joins them through reframe. Index 0 therefore means
 * either a lone frame or a final piece, and only a record under its key tells the two apart. A
 * record goes when its last piece arrives, a limit is passed or a new piece 1 restarts the
 * message, or through cleanup and reset, which ingest does not call.
 */
#include "vorlen/nimo/NimoReceiveAssembler.hpp"

#include <chrono>

namespace vorlen::nimo {

namespace {

// The pieces before the last must be 1, 2, ... k without a gap, or the joined data would be missing its middle.
bool complete(const NimoReceiveAssembler::Pending& pending)
{
    // Piece 1 supplies the cmd, key and status of the rebuilt header.
    if (!pending.firstAppPayload)
        return false;
    int expected = 1;
    for (const auto& [index, data] : pending.dataByIndex) {
        if (index == NimoReceiveAssembler::LAST_INDEX)
            break;
        // Pieces 1, 2, 4 fail at 4, where 3 is expected. Arrival order does not matter, because
        // the map sorts by index.
        if (index != expected++)
            return false;
    }
    return true;
}

} // namespace

std::vector<Bytes> NimoReceiveAssembler::ingest(std::span<const std::uint8_t> notification)
{
    // The rebuilt frame gets a fresh checksum, so each piece is checked here as the decoder would check it.
    if (!NimoFrameCodec::decode(notification))
        return {};
    // Low byte first: 0x05, 0x01 gives 261.
    const std::size_t length = notification[2] | (notification[3] << 8);
    const int index = notification[6] | (notification[7] << 8);
    const auto body = notification.subspan(NimoFrameCodec::TRANSPORT_HEADER_SIZE, length);
    if (body.size() < 2) {
        if (index == 0)
            return {Bytes(notification.begin(), notification.end())};
        return {};
    }
    // High byte first, unlike the fields above: cmd 7 and key 4 give 0x0704.
    const int key = (body[0] << 8) | body[1];

    if (index == 0) {
        const auto found = pending_.find(key);
        if (found == pending_.end())
            return {Bytes(notification.begin(), notification.end())};
        // Taken out before the checks, so a message with a gap leaves nothing behind for the next
        // one.
        Pending record = std::move(found->second);
        pending_.erase(found);
        Bytes data = dataSection(body);
        if (!complete(record) || record.dataBytes + data.size() > MAX_MESSAGE_DATA)
            return {};
        // LAST_INDEX is above every 16-bit index, so this piece is joined last although it arrived
        // as 0.
        record.dataByIndex[LAST_INDEX] = std::move(data);
        return {reframe(record)};
    }

    auto found = pending_.find(key);
    // A second piece 1 starts the message over. A piece 2 that overtook the first piece 1 is kept,
    // as firstAppPayload is still empty then.
    if (index == 1 && found != pending_.end() && found->second.firstAppPayload) {
        pending_.erase(found);
        found = pending_.end();
    }
    if (found == pending_.end()) {
        if (pending_.size() >= MAX_PENDING)
            return {};
        Pending fresh;
        fresh.startTime = Clock::now();
        found = pending_.emplace(key, std::move(fresh)).first;
    }
    Pending& record = found->second;
    if (index == 1)
        record.firstAppPayload = Bytes(body.begin(), body.end());
    Bytes data = dataSection(body);
    const auto existing = record.dataByIndex.find(index);
    // A repeated index replaces its piece: with 300 bytes held, 120 in place of 100 makes 320.
    const std::size_t replaced = existing == record.dataByIndex.end() ? 0 : existing->second.size();
    const std::size_t pieces = record.dataByIndex.size() + (existing == record.dataByIndex.end() ? 1 : 0);
    // A message that can no longer be rebuilt is dropped whole rather than delivered cut.
    if (pieces > MAX_PIECES || record.dataBytes - replaced + data.size() > MAX_MESSAGE_DATA) {
        pending_.erase(found);
        return {};
    }
    record.dataBytes = record.dataBytes - replaced + data.size();
    record.dataByIndex[index] = std::move(data);
    return {};
}

void NimoReceiveAssembler::cleanup(Clock::duration timeout)
{
    const auto now = Clock::now();
    // Age counts from the piece that opened the record; later pieces do not extend it.
    std::erase_if(pending_, [&](const auto& entry) { return now - entry.second.startTime >= timeout; });
}

void NimoReceiveAssembler::reset()
{
    pending_.clear();
}

Bytes NimoReceiveAssembler::dataSection(std::span<const std::uint8_t> body)
{
    if (body.size() <= 5)
        return {};
    return Bytes(body.begin() + 5, body.end());
}

Bytes NimoReceiveAssembler::reframe(const Pending& pending)
{
    Bytes joined;
    for (const auto& [index, data] : pending.dataByIndex)
        joined.insert(joined.end(), data.begin(), data.end());
    std::uint8_t cmd = 0;
    std::uint8_t key = 0;
    std::uint8_t status = 0;
    if (pending.firstAppPayload) {
        const Bytes& first = *pending.firstAppPayload;
        cmd = first.size() >= 1 ? first[0] : 0;
        key = first.size() >= 2 ? first[1] : 0;
        status = first.size() >= 5 ? first[4] : 0;
    }
    // The size goes low byte first: 700 joined bytes give 0xBC, 0x02.
    Bytes body{cmd, key, static_cast<std::uint8_t>(joined.size() & 0xFF),
               static_cast<std::uint8_t>((joined.size() >> 8) & 0xFF), status};
    body.insert(body.end(), joined.begin(), joined.end());
    const auto header = NimoFrameCodec::transportHeader(body, 0, true);
    Bytes frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace vorlen::nimo
