#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

inline constexpr std::uint32_t micSampleRate = 16000;
inline constexpr std::uint16_t micChannelCount = 1;
inline constexpr std::uint16_t micBitsPerSample = 16;
inline constexpr const char* micRecordingFileName = "vorlen-mic-last.wav";
// The largest PCM length whose sizes fit the 32-bit fields of the header.
inline constexpr std::uint64_t maxWavPcmBytes = 0xFFFFFFFFull - 36;

void appendAscii(const std::string& text, std::vector<std::uint8_t>& out);
void appendUInt32(std::uint32_t value, std::vector<std::uint8_t>& out);
void appendUInt16(std::uint16_t value, std::vector<std::uint8_t>& out);
// 44-byte header (16 kHz, mono, 16-bit PCM) followed by the samples unchanged. Throws std::length_error when the
// PCM does not fit the header's size fields.
std::vector<std::uint8_t> wavData(const std::vector<std::uint8_t>& pcm);

// Writes the file beside its final place and renames it over the old one, so a reader never sees half a file.
// Throws std::runtime_error with a sentence for people when it cannot.
void writeFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

} // namespace vorlen::example
