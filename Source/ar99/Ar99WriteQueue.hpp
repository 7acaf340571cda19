#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::ar99 {

// The control write queue: messages cut into 180-byte chunks, one chunk in flight at a time, paced by a 10 ms
// pause for writes without response or by the confirmation of a write with response. A confirmation that never
// comes is given up after 3 s, so that one lost write cannot stall every later command. A message ends at its first
// chunk that fails or is given up: the glasses never get the rest of a torn message.
class Ar99WriteQueue {
public:
    static constexpr auto chunkDelay = Ar99Protocol::bleWriteChunkDelayMs;
    static constexpr auto confirmationTimeout = std::chrono::seconds(3);

    // Writes one chunk to the control characteristic, with response or without.
    using WriteChunk = std::function<void(const Bytes& chunk, bool withResponse)>;
    using Log = std::function<void(const std::string&)>;
    // Told, on a later turn of the loop, why the message was cut short.
    using Failed = std::function<void(const std::string& error)>;

    // Its pacing, time-outs and failure reports run on `runtime`.
    Ar99WriteQueue(Runtime& runtime, Log log) : runtime_(&runtime), log_(std::move(log)) {}

    // The control characteristic became writable; `withoutResponse` when it offers writes without response.
    void setLink(WriteChunk write, bool withoutResponse, std::string characteristic);
    // Chunks are queued and wait while there is no link.
    void enqueue(const Bytes& message, Failed failed = nullptr);
    void processNextWrite();
    // The platform's confirmation of a write with response; an error is logged, the rest of that message is dropped
    // and the queue goes on with the next message.
    void writeCompleted(const std::optional<std::string>& error);
    // Link clean-up: queued chunks are dropped, pacing and waiting end, and the link is forgotten. The sender of each
    // message cut short so is told "link lost".
    void clear();

    std::size_t queuedChunks() const { return queue_.size(); }
    bool writeInFlight() const { return inFlight_; }

private:
    struct Message {
        Failed failed;
    };
    struct Chunk {
        Bytes bytes;
        std::shared_ptr<Message> message;
    };
    void release();
    void failMessage(const std::string& error);
    void tell(Message& message, const std::string& error);

    Runtime* runtime_;
    Log log_;
    WriteChunk write_;
    bool withoutResponse_ = false;
    std::string characteristic_;
    std::deque<Chunk> queue_;
    // The message of the chunk in flight, until its confirmation or time-out.
    std::shared_ptr<Message> inFlightMessage_;
    bool inFlight_ = false;
    DelayedWork writeDelayItem_;
    DelayedWork confirmationItem_;
};

} // namespace vorlen::ar99
