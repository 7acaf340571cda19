/*
 * Gives WHIP tests a blocking request to the loopback address, which leaves the time limit and
 * host resolver at their defaults, and a frame sink that only counts.
 */
#pragma once

#include "whip/WhipFrameSink.hpp"
#include "whip/WhipTestPublisher.hpp"

#include <atomic>

#include <cstdint>
#include <string>

namespace vorlen::example::test {

using HttpReply = WhipHttpReply;
using example::WhipTestPublisher;

// One blocking HTTP/1.1 request to 127.0.0.1.
inline HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                             const std::string& contentType, const std::string& body)
{
    return whipHttpRequest("127.0.0.1", port, method, target, contentType, body);
}

// Counts the pictures the receiver decodes.
struct CountingSink : WhipFrameSink {
    // Atomic, so one thread can read it while another adds frames. clear() does not reset it.
    std::atomic<int> frames{0};
    void showFrame(WhipVideoFrame) override { ++frames; }
    void clear() override {}
};

} // namespace vorlen::example::test
