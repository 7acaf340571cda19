/*
 * Builds outgoing control messages field by field and recovers incoming ones from a stream of
 * arbitrarily split chunks. The reassembler appends each chunk to its buffer, cuts a candidate
 * from one start marker to the next, and uses parseHeader to learn how many of those bytes the
 * message takes. It hands back raw message bytes, so a caller parses them again for the fields. It
 * does not call payloadIntact either: length and checksum are a separate check on the parsed
 * header.
 */
#include "vorlen/ar99/Ar99Message.hpp"

#include "vorlen/ar99/Ar99Proto.hpp"

#include <algorithm>
#include <limits>

namespace vorlen::ar99 {

std::int64_t Ar99SequenceCounter::next()
{
    // The counter itself keeps growing and only its low seven bits are handed out. After 127 the
    // value 128 masks to 0 and is skipped, so 129 follows and gives 1.
    while (true) {
        const std::int64_t value = sequence++;
        if ((value & 0x7F) != 0)
            return value & 0x7F;
    }
}

std::int64_t checksum16(std::span<const std::uint8_t> bytes)
{
    std::int64_t sum = 0;
    // Masking at each step keeps the sum within 16 bits: 0xFFFF plus 2 wraps to 1. An empty span
    // gives 0.
    for (const std::uint8_t byte : bytes)
        sum = (sum + byte) & 0xFFFF;
    return sum;
}

Bytes buildMessage(std::int64_t function, std::int64_t cmd, std::span<const std::uint8_t> payload, std::int64_t sender,
                   std::int64_t receiver, bool isResponse, std::int64_t sequence)
{
    using namespace Ar99ProtoWriter;
    // Sender takes bits 0 and 1, receiver bits 2 and 3, so sender 1 and receiver 2 give 1 | 8 = 9
    // before the response flag. Larger ids are cut to their low two bits.
    const std::int64_t ctrl =
        (sender & 3) | ((receiver & 3) << 2) | (isResponse ? Ar99Protocol::ctrlActionResponse : 0);
    Bytes out;
    writeFixed32(1, Ar99Protocol::magicNumber, out);
    writeUInt32(2, function, out);
    writeUInt32(3, cmd, out);
    if (!payload.empty())
        writeUInt32(4, static_cast<std::int64_t>(payload.size()), out);
    writeUInt32(5, ctrl, out);
    writeUInt32(6, sequence, out);
    // The payload must stay the last field, because parseHeader takes the end of field 8 as the
    // end of the message. An empty payload leaves out fields 4, 7 and 8 together, so the receiver
    // has no length or checksum to compare.
    if (!payload.empty()) {
        writeUInt32(7, checksum16(payload), out);
        writeBytes(8, payload, out);
    }
    return out;
}

std::optional<std::size_t> findMessageStart(std::span<const std::uint8_t> buffer, std::int64_t from)
{
    const auto& marker = Ar99Protocol::messageStart;
    if (buffer.size() < marker.size())
        return std::nullopt;
    // The size check above keeps this unsigned subtraction from wrapping. A negative from counts
    // as 0, and one past last finds nothing.
    const std::size_t last = buffer.size() - marker.size();
    for (std::size_t at = static_cast<std::size_t>(std::max<std::int64_t>(0, from)); at <= last; ++at) {
        if (std::equal(marker.begin(), marker.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    }
    return std::nullopt;
}

std::optional<Ar99MessageHeader> parseHeader(std::span<const std::uint8_t> bytes)
{
    Ar99ProtoReader reader(bytes);
    Ar99MessageHeader header;
    std::uint32_t magic = 0;
    std::int64_t endOffset = 0;
    std::int64_t length = 0;
    std::int64_t checksum = 0;
    while (!reader.isAtEnd()) {
        const auto key = reader.nextField();
        // An unreadable key ends the loop without failing the parse; what was read so far still
        // counts if the magic was among it.
        if (!key)
            break;
        // Stays null unless a known field arrives as a varint, so a known number with another wire
        // type is skipped like an unknown field. A repeated field overwrites the earlier value.
        std::int64_t* integer = nullptr;
        if (key->wire == 0) {
            switch (key->field) {
            case 2:
                integer = &header.function;
                break;
            case 3:
                integer = &header.cmd;
                break;
            case 5:
                integer = &header.ctrl;
                break;
            case 6:
                integer = &header.sequence;
                break;
            case 4:
                integer = &length;
                break;
            case 7:
                integer = &checksum;
                break;
            default:
                break;
            }
        }
        if (key->field == 1 && key->wire == 5) {
            const auto value = reader.readFixed32();
            if (!value)
                return std::nullopt;
            magic = *value;
        } else if (integer) {
            const auto value = reader.readVarint();
            // A value that does not fit the signed field cannot be a code we know: drop the message.
            if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            *integer = static_cast<std::int64_t>(*value);
            // The declared values are set only when their field was present, which lets
            // payloadIntact tell an absent field from a declared 0.
            if (integer == &length)
                header.declaredLength = length;
            else if (integer == &checksum)
                header.declaredChecksum = checksum;
        } else if (key->field == 8 && key->wire == 2) {
            auto value = reader.readLengthDelimited();
            if (!value)
                return std::nullopt;
            header.payload = std::move(*value);
            endOffset = reader.offset;
        } else if (!reader.skipField(key->wire)) {
            return std::nullopt;
        }
    }
    if (magic != Ar99Protocol::magicNumber)
        return std::nullopt;
    // With a payload ending at offset 30 in 34 bytes this gives 30, and the reassembler leaves the
    // other 4 in its buffer.
    header.totalBytes = endOffset > 0 ? endOffset : static_cast<std::int64_t>(bytes.size());
    return header;
}

bool payloadIntact(const Ar99MessageHeader& header)
{
    if (header.declaredLength && *header.declaredLength != static_cast<std::int64_t>(header.payload.size()))
        return false;
    return !header.declaredChecksum || *header.declaredChecksum == checksum16(header.payload);
}

std::vector<Bytes> Ar99ControlReassembler::handleChunk(std::span<const std::uint8_t> chunk)
{
    std::vector<Bytes> messages;
    if (chunk.empty())
        return messages;
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    while (true) {
        const auto start = findMessageStart(buffer, 0);
        // Without a marker the bytes are kept, since a marker may be split between this chunk and
        // the next.
        if (!start) {
            trim();
            return messages;
        }
        if (*start > 0)
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*start));
        // The search starts at 1 because the current message's own marker now sits at 0.
        const auto next = findMessageStart(buffer, 1);
        const std::size_t candidateLength = next ? *next : buffer.size();
        const auto header = parseHeader(std::span(buffer).first(candidateLength));
        if (!header) {
            // With no later marker the rest may still be on its way, so the bytes wait for the
            // next chunk.
            if (!next)
                break;
            // Another message begins before this one could be read: this one is lost.
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*next));
            continue;
        }
        const auto total = static_cast<std::size_t>(header->totalBytes);
        if (buffer.size() < total) {
            trim();
            return messages;
        }
        messages.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
    }
    trim();
    return messages;
}

void Ar99ControlReassembler::trim()
{
    if (buffer.size() <= maxBufferBytes)
        return;
    const auto start = findMessageStart(buffer, 0);
    // A marker already at 0 means the oversized content is one message that never became readable,
    // so everything goes, not just leading bytes.
    if (!start || *start == 0)
        buffer.clear();
    else
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*start));
}

} // namespace vorlen::ar99
