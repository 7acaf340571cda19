#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// This phone's name as the controller of the streams it starts, and the answer to the glasses'
// "stream_controller_probe": only a well-formed version-1 probe naming our own identifier is answered, so a probe
// for a controller of an earlier run of the app gets no answer from this phone.
class StreamControllerProbe {
public:
    StreamControllerProbe() = delete;

    static constexpr std::int64_t protocolVersion = 1;

    // A random version-4 UUID in upper-case canonical form, made once per process on first read.
    static const std::string& controllerId();

    // The "stream_controller_response" for a probe, or nothing when the probe is not answered.
    static std::optional<nlohmann::json> response(const nlohmann::json& probe);
};

} // namespace vorlen
