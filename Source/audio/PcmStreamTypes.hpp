/*
 * Defines what the producers and consumers of a PCM stream share: one error type, the asynchronous
 * sink interface, the start gate and the byte aligner. Errors are made through the named
 * factories, which pair a case with the string it carries. The gate is a plain value computed from
 * rate and allowance, while the aligner keeps state between blocks, so each byte stream needs its
 * own.
 */
#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen {

// The error of every PCM stream operation; its description is what().
class PcmStreamError : public std::exception {
public:
    enum class Case { invalidArgument, notOpen, native, closed, aborted };

    static PcmStreamError invalidArgument(std::string message) { return {Case::invalidArgument, std::move(message)}; }
    static PcmStreamError notOpen(std::string streamId) { return {Case::notOpen, std::move(streamId)}; }
    static PcmStreamError native(std::string message) { return {Case::native, std::move(message)}; }
    static PcmStreamError closed() { return {Case::closed, {}}; }
    static PcmStreamError aborted() { return {Case::aborted, {}}; }

    Case kind() const { return case_; }
    const std::string& carried() const { return carried_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    // The description is left out because it follows wholly from the other two fields.
    bool operator==(const PcmStreamError& o) const { return case_ == o.case_ && carried_ == o.carried_; }

private:
    PcmStreamError(Case c, std::string carried);
    Case case_;
    std::string carried_;
    std::string description_;
};

// A consumer of a PCM byte stream. Each operation completes exactly once.
class PcmStreamSink {
public:
    using Bytes = std::vector<std::uint8_t>;
    virtual ~PcmStreamSink() = default;
    virtual awaitable<std::int64_t> write(Bytes data) = 0;
    virtual awaitable<std::int64_t> close() = 0;
    virtual awaitable<void> abort() = 0;
};

// Decides when buffered audio may start to play.
struct PcmJitterGate {
    static constexpr std::int64_t defaultJitterMs = 500;
    static constexpr std::int64_t minimumJitterMs = 80;

    std::int64_t jitterMs = defaultJitterMs;
    std::int64_t startFrames = 1;

    PcmJitterGate(std::optional<std::int64_t> jitterMs, std::int64_t sampleRate);
    bool shouldStart(std::int64_t queuedFrames, bool closing) const
    {
        // With startFrames at 4800, 3000 queued frames wait, but may start once closing is set,
        // since no more will come to fill the gate; an empty queue does not start even then.
        return queuedFrames >= 1 && (closing || queuedFrames >= startFrames);
    }
    bool operator==(const PcmJitterGate&) const = default;
};

// Keeps byte blocks aligned to whole 16-bit samples.
class PcmByteCarry {
public:
    std::vector<std::uint8_t> align(std::span<const std::uint8_t> block);
    bool hasPendingByte() const { return pending_.has_value(); }

private:
    // First byte of a sample whose second byte has not arrived yet; at most one is held.
    std::optional<std::uint8_t> pending_;
};

} // namespace vorlen
