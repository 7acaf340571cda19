/*
 * Builds a WAV file image from raw microphone samples and puts files on disk so that the old
 * content stays until the new is complete. wavData assembles the header with the append functions,
 * which write little-endian fields in the order they are called, then adds the samples.
 * writeFileAtomically takes any bytes, writes and syncs a temporary file, and renames it as the
 * last step; each failure after creation removes the temporary file before throwing.
 */
#include "core/MicRecordingFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::example {

// All or nothing: one byte above 0x7F makes the whole text add nothing, which would shift the
// fields after it. The tags used in wavData are plain ASCII.
void appendAscii(const std::string& text, std::vector<std::uint8_t>& out)
{
    for (unsigned char c : text)
        if (c > 0x7F)
            return;
    out.insert(out.end(), text.begin(), text.end());
}

// Lowest byte first, as RIFF wants: 44100, or 0xAC44, becomes 44 AC 00 00 (hex).
void appendUInt32(std::uint32_t value, std::vector<std::uint8_t>& out)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void appendUInt16(std::uint16_t value, std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::vector<std::uint8_t> wavData(const std::vector<std::uint8_t>& pcm)
{
    // Tested before the cast to 32 bits below, which also keeps n + 36 from wrapping.
    if (pcm.size() > maxWavPcmBytes)
        throw std::length_error("The recording is too long for a WAV file.");
    const auto n = static_cast<std::uint32_t>(pcm.size());
    // 16000 * 1 * 16 / 8 gives 32000 bytes a second, and the block align below is 2 bytes a frame.
    const std::uint32_t byteRate = micSampleRate * micChannelCount * micBitsPerSample / 8;
    const auto blockAlign = static_cast<std::uint16_t>(micChannelCount * micBitsPerSample / 8);
    std::vector<std::uint8_t> out;
    out.reserve(pcm.size() + 44);
    appendAscii("RIFF", out);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
    // samples. One second of sound gives 32036.
    appendUInt32(n + 36, out);
    appendAscii("WAVE", out);
    appendAscii("fmt ", out);
    appendUInt32(16, out);
    appendUInt16(1, out);
    appendUInt16(micChannelCount, out);
    appendUInt32(micSampleRate, out);
    appendUInt32(byteRate, out);
    appendUInt16(blockAlign, out);
    appendUInt16(micBitsPerSample, out);
    appendAscii("data", out);
    appendUInt32(n, out);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

namespace {
// Takes the error number as an argument because the cleanup calls made before it may overwrite
// errno.
[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error("The file couldn't be saved (" + what + ": " + std::strerror(error) + ").");
}
} // namespace

void writeFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::error_code ec;
    // An error here is not reported on its own: if the directory is really missing, creating the
    // temporary file fails and throws.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    // Placed in the target's directory because rename cannot move a file across file systems.
    auto temp = file;
    temp += ".tmp-XXXXXX";
    std::string pattern = temp.string();
    // mkstemp replaces the X characters in place, so pattern holds the real name afterwards.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail("create", errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked: after 4096 of 10000, the next round starts at
        // offset 4096 with 5904 left. An interrupted call is simply repeated.
        auto r = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            fail("write", error);
        }
        written += static_cast<std::size_t>(r);
    }
    ::fchmod(fd, 0644);
    // The content is synced before the rename, so the final name is not given to data that failed
    // to reach the disk. errno is saved at once, since close may change it.
    int synced = ::fsync(fd);
    int syncError = errno;
    int closed = ::close(fd);
    if (synced != 0 || closed != 0) {
        int error = synced != 0 ? syncError : errno;
        ::unlink(pattern.c_str());
        fail("sync", error);
    }
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        fail("rename", error);
    }
}

} // namespace vorlen::example
