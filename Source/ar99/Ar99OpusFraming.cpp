/*
 * Cuts fixed-size frames out of a notification stream whose chunks need not match frame
 * boundaries, and passes each frame's payload to the packet decoder. Bytes gather in one buffer;
 * handleChunk searches it for the expected prefix, drops what lies before, and decodes as long as
 * a full frame is there. The counters and the stability flag last from one reset to the next and
 * serve the log lines, not the framing. Until reset supplies a decoder, chunks are ignored.
 */
#include "vorlen/ar99/Ar99OpusFraming.hpp"

#include <algorithm>
#include <cstdio>

namespace vorlen::ar99 {

std::string opusHex(std::span<const std::uint8_t> bytes, std::int64_t maxBytes)
{
    if (bytes.empty() || maxBytes < 1)
        return {};
    // The check above has ruled out negative limits, which this cast would turn into huge sizes.
    // Bytes 0A FF 10 with a limit of 2 give "0A FF...".
    const auto shown = std::min(bytes.size(), static_cast<std::size_t>(maxBytes));
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(bytes[i]));
        if (i > 0)
            out += ' ';
        out += pair;
    }
    if (shown < bytes.size())
        out += "...";
    return out;
}

std::optional<std::size_t> Ar99OpusFramer::findFrameStart(std::span<const std::uint8_t> buffer, std::size_t from)
{
    if (buffer.size() < expectedPrefix.size())
        return std::nullopt;
    // Adding on the left avoids a subtraction that could wrap; a from too close to the end simply
    // finds nothing.
    for (std::size_t at = from; at + expectedPrefix.size() <= buffer.size(); ++at)
        if (std::equal(expectedPrefix.begin(), expectedPrefix.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    return std::nullopt;
}

std::vector<Bytes> Ar99OpusFramer::handleChunk(std::span<const std::uint8_t> chunk)
{
    std::vector<Bytes> pcmBlocks;
    if (!decoder_ || chunk.empty())
        return pcmBlocks;
    const auto n = [](auto value) { return std::to_string(value); };
    ++totalNotifyCount;
    // A short chunk is only counted; it is buffered and framed like the others.
    if (chunk.size() < frameBytes)
        ++totalShortChunkCount;
    // On overflow the old bytes go and the new chunk is still taken. If that cuts a frame in two,
    // the prefix search below finds the next one.
    if (buffer_.size() + chunk.size() > maxBufferBytes) {
        log_("AR99 Opus buffer overflow, clear oldBuf=" + n(buffer_.size()) + ", chunk=" + n(chunk.size()) +
             ", notify#=" + n(totalNotifyCount));
        buffer_.clear();
    }
    const std::size_t bufferedBefore = buffer_.size();
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());

    std::int64_t pcmFrames = 0;
    std::int64_t pcmBytesOut = 0;
    std::int64_t decodeFail = 0;
    std::int64_t headerMismatch = 0;
    const std::int64_t skipPayload = 0;
    while (buffer_.size() >= expectedPrefix.size()) {
        const auto start = findFrameStart(buffer_, 0);
        if (!start) {
            // Keep a tail that may hold the start of a prefix split over notifications.
            const std::size_t keep = std::min<std::size_t>(buffer_.size(), 3);
            const std::size_t drop = buffer_.size() - keep;
            // Ten bytes without a prefix lose seven and keep three. With three or fewer nothing is
            // dropped, so the flag and the count stay as they are.
            if (drop > 0) {
                totalResyncDropBytes += static_cast<std::int64_t>(drop);
                headerLooksStable = false;
                const auto tail = std::span(buffer_).last(keep);
                log_("AR99 Opus resync drop(no header) notify#=" + n(totalNotifyCount) + " dropBytes=" + n(drop) +
                     " keepTail=" + n(keep) + " tailHex=" + opusHex(tail, static_cast<std::int64_t>(keep)));
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
            }
            break;
        }
        // After this shift the prefix sits at the front of the buffer, where the frame is taken
        // from.
        if (*start > 0) {
            totalResyncDropBytes += static_cast<std::int64_t>(*start);
            headerLooksStable = false;
            ++headerMismatch;
            ++totalHeaderMismatchCount;
            log_("AR99 Opus resync shift notify#=" + n(totalNotifyCount) + " dropBytes=" + n(*start) +
                 " bufLen=" + n(buffer_.size()) + " droppedHex=" + opusHex(std::span(buffer_).first(*start), 24));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*start));
        }
        // A partial frame stays buffered and is completed by later notifications.
        if (buffer_.size() < frameBytes)
            break;
        ++totalFrameCount;
        // Both frame and payload are views into the buffer, so decoding and logging must finish
        // before the frame is erased.
        const auto frame = std::span<const std::uint8_t>(buffer_).first(frameBytes);
        const bool prefixOk = std::equal(expectedPrefix.begin(), expectedPrefix.end(), frame.begin());
        const auto payload = frame.subspan(headerBytes);
        auto pcm = decoder_(payload);
        const bool failed = !pcm || pcm->empty();
        if (failed) {
            ++decodeFail;
            ++totalDecodeFailCount;
            // Failures are logged for the first frames and, after any resync, for all later ones,
            // because only reset makes the flag true again here.
            if (totalFrameCount <= maxDiagFrames || !headerLooksStable)
                log_("AR99 Opus frame decode failed frame#=" + n(totalFrameCount) + " notify#=" + n(totalNotifyCount) +
                     " prefixOk=" + (prefixOk ? "true" : "false") + " frameHex=" + opusHex(frame, frameBytes) +
                     " payloadHex=" + opusHex(payload, static_cast<std::int64_t>(payload.size())));
        }
        // The frame is removed even when decoding failed; otherwise the loop would meet the same
        // bytes again and not end.
        buffer_.erase(buffer_.begin(), buffer_.begin() + frameBytes);
        if (failed)
            continue;
        ++pcmFrames;
        pcmBytesOut += static_cast<std::int64_t>(pcm->size());
        pcmBlocks.push_back(std::move(*pcm));
    }

    // The summary stays silent only in the plain case: a chunk of exactly one frame, nothing left
    // over from before, a successful decode and no resync since the last reset.
    if (chunk.size() != frameBytes || bufferedBefore != 0 || decodeFail > 0 || headerMismatch > 0 || pcmFrames == 0 ||
        !headerLooksStable)
        log_("AR99 Opus decode summary notify#=" + n(totalNotifyCount) + " inLen=" + n(chunk.size()) +
             " pcmFrames=" + n(pcmFrames) + " pcmBytesOut=" + n(pcmBytesOut) + " decodeFail=" + n(decodeFail) +
             " headerMismatch=" + n(headerMismatch) + " skipPayload=" + n(skipPayload) +
             " bufRemain=" + n(buffer_.size()) + " totals={frames=" + n(totalFrameCount) +
             ",fail=" + n(totalDecodeFailCount) + ",headerMismatch=" + n(totalHeaderMismatchCount) +
             ",shortChunk=" + n(totalShortChunkCount) + ",resyncDropBytes=" + n(totalResyncDropBytes) + "}");
    return pcmBlocks;
}

void Ar99OpusFramer::reset(PacketDecoder fresh)
{
    // Leftover bytes go together with the old decoder, so the fresh one does not begin with the
    // tail of an earlier stream.
    buffer_.clear();
    decoder_ = std::move(fresh);
    totalNotifyCount = 0;
    totalFrameCount = 0;
    totalDecodeFailCount = 0;
    totalHeaderMismatchCount = 0;
    totalShortChunkCount = 0;
    totalResyncDropBytes = 0;
    headerLooksStable = true;
}

} // namespace vorlen::ar99
