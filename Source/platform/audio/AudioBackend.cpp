/*
 * Keeps the process-wide backend in one mutex-guarded slot and gives backends default format and
 * converter factories. install() swaps the slot's pointer, and shared() and sharedPtr() read it.
 */
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace vorlen {
namespace {
std::mutex backendMutex;
std::shared_ptr<AudioBackend>& slot()
{
    static std::shared_ptr<AudioBackend> backend;
    return backend;
}
} // namespace

std::optional<AudioFormat> AudioBackend::makeFormat(AudioSampleFormat sampleFormat, double sampleRate,
                                                    std::uint32_t channels, bool interleaved)
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(sampleRate > 0) || channels == 0 || channels > 8)
        return std::nullopt;
    return AudioFormat{sampleFormat, sampleRate, channels, interleaved};
}

std::unique_ptr<AudioConverter> AudioBackend::makeConverter(const AudioFormat& from, const AudioFormat& to)
{
    return AudioConverter::create(from, to);
}

AudioBackend& AudioBackend::shared()
{
    auto p = sharedPtr();
    if (!p)
        throw std::logic_error("no audio backend installed");
    return *p; // the slot keeps it alive until replaced
}

std::shared_ptr<AudioBackend> AudioBackend::sharedPtr()
{
    std::lock_guard lock(backendMutex);
    return slot();
}

void AudioBackend::install(std::shared_ptr<AudioBackend> backend)
{
    // Declared outside the locked block, so a replaced backend is destroyed after the mutex is
    // free and its destructor may call sharedPtr().
    std::shared_ptr<AudioBackend> old;
    {
        std::lock_guard lock(backendMutex);
        old = std::exchange(slot(), std::move(backend));
    }
}

} // namespace vorlen
