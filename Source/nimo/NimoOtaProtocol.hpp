#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlen::nimo {

// The wire format of the NIMO firmware update on its own two characteristics: request frames, the reassembly and
// checks of response frames, the reply bodies and the cutting of the image into block parts. Big-endian fields.
namespace NimoOtaProtocol {

inline constexpr std::uint8_t info = 0x02;
inline constexpr std::uint8_t reset = 0x03;
inline constexpr std::uint8_t fileOffsetCommand = 0xE1;
inline constexpr std::uint8_t canUpdate = 0xE2;
inline constexpr std::uint8_t enter = 0xE3;
inline constexpr std::uint8_t block = 0xE5;
inline constexpr std::uint8_t validate = 0xE6;
inline constexpr std::uint8_t sync = 0xE8;

struct Response {
    std::uint8_t command = 0;
    std::uint8_t sequence = 0;
    std::uint8_t status = 0;
    Bytes body;
    bool operator==(const Response&) const = default;
};

struct Slice {
    std::uint64_t offset = 0;
    int length = 0;
    bool empty() const { return offset == 0 && length == 0; }
    bool operator==(const Slice&) const = default;
};

struct EnterResult {
    Slice slice;
    bool crc = false;
};

struct BlockResult {
    Slice slice;
    int delayMs = 0;
};

class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// Reassembles responses from notification chunks; after any error its buffer is empty.
class Decoder {
public:
    std::vector<Response> feed(std::span<const std::uint8_t> chunk);
    void reset() { buffer_.clear(); }

private:
    Bytes buffer_;
};

Bytes request(std::uint8_t command, std::uint8_t sequence, std::span<const std::uint8_t> params = {});
std::map<std::uint8_t, Bytes> deviceInfo(std::span<const std::uint8_t> body);
Slice fileOffset(std::span<const std::uint8_t> body);
EnterResult enterResult(std::span<const std::uint8_t> body);
BlockResult blockResult(std::span<const std::uint8_t> body);
Bytes firmwareSlice(std::span<const std::uint8_t> image, const Slice& slice);
std::vector<Bytes> blockParts(std::span<const std::uint8_t> image, const Slice& slice, bool crc, int writeCapacity);
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

} // namespace NimoOtaProtocol

} // namespace vorlen::nimo
