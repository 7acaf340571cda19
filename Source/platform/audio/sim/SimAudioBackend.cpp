/*
 * Simulates an audio platform in memory: the caller scripts failures, route changes, interruptions
 * and input blocks, and the engines made here react to them. Engine cores and player nodes are
 * reached through weak pointers, so the lists never keep one alive and expired entries are
 * skipped. mutex_ guards those lists and the scripted state. It is released before a notification
 * is posted, a tap is run or a node is told of a change, so that code can call back into the
 * backend.
 */
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"

namespace vorlen {

SimAudioBackend::SimAudioBackend() = default;
SimAudioBackend::~SimAudioBackend() = default;

std::shared_ptr<SimAudioBackend> SimAudioBackend::installNew()
{
    auto backend = std::make_shared<SimAudioBackend>();
    AudioBackend::install(backend);
    return backend;
}

std::unique_ptr<AudioOutputEngine> SimAudioBackend::makeOutputEngine()
{
    return std::make_unique<SimOutputEngine>(*this);
}

std::unique_ptr<AudioInputEngine> SimAudioBackend::makeInputEngine()
{
    {
        std::lock_guard lock(mutex_);
        // Counted before the check, so a refused attempt counts too.
        ++inputEnginesMade_;
        if (!input_.engineCreatable)
            return nullptr;
    }
    return std::make_unique<SimInputEngine>(*this);
}

std::optional<AudioFormat> SimAudioBackend::makeFormat(AudioSampleFormat sampleFormat, double sampleRate,
                                                       std::uint32_t channels, bool interleaved)
{
    {
        std::lock_guard lock(mutex_);
        if (failFormats_)
            return std::nullopt;
    }
    return AudioBackend::makeFormat(sampleFormat, sampleRate, channels, interleaved);
}

std::unique_ptr<AudioConverter> SimAudioBackend::makeConverter(const AudioFormat& from, const AudioFormat& to)
{
    if (!inputScript().converterCreatable)
        return nullptr;
    return AudioBackend::makeConverter(from, to);
}

void SimAudioBackend::interrupt(bool began, std::optional<std::uint64_t> options)
{
    AudioNotification n;
    n.kind = AudioNotification::Kind::interruption;
    n.interruptionType = began ? AudioNotification::interruptionBegan : AudioNotification::interruptionEnded;
    n.interruptionOptions = options;
    center_.post(n);
}

void SimAudioBackend::changeRoute(AudioRoute route, std::uint64_t reason, bool withPrevious, bool stopsEngines)
{
    // Must be read before setRoute() replaces it. Engines are also stopped before the post, so an
    // observer of the route change finds them already stopped.
    auto previous = session_.currentRoute();
    if (stopsEngines)
        stopOutputEngines();
    session_.setRoute(std::move(route));
    AudioNotification n;
    n.kind = AudioNotification::Kind::routeChange;
    n.routeChangeReason = reason;
    if (withPrevious)
        n.previousRoute = previous;
    center_.post(n);
}

void SimAudioBackend::resetMediaServices()
{
    AudioNotification n;
    n.kind = AudioNotification::Kind::mediaServicesReset;
    center_.post(n);
}

void SimAudioBackend::loseMediaServices()
{
    {
        // Set before the post, so an observer that asks mediaServicesLost() already gets true.
        std::lock_guard lock(mutex_);
        lost_ = true;
    }
    AudioNotification n;
    n.kind = AudioNotification::Kind::mediaServicesLost;
    center_.post(n);
}

void SimAudioBackend::silenceSecondaryAudioHint(std::optional<std::uint64_t> type)
{
    AudioNotification n;
    n.kind = AudioNotification::Kind::silenceSecondaryAudioHint;
    n.hintType = type;
    center_.post(n);
}

void SimAudioBackend::becomeActive()
{
    session_.setApplicationState(ApplicationState::active);
    AudioNotification n;
    n.kind = AudioNotification::Kind::applicationDidBecomeActive;
    center_.post(n);
}

// A positive count fails that many starts, zero fails none, and a negative count fails every start
// until the next call replaces it.
void SimAudioBackend::failNextOutputStart(std::string description, int times)
{
    std::lock_guard lock(mutex_);
    outputStartFailure_ = std::move(description);
    outputStartFailures_ = times;
}

bool SimAudioBackend::mediaServicesLost() const
{
    std::lock_guard lock(mutex_);
    return lost_;
}

// Uses up one scripted failure per call. With times = 2, the first call leaves 1, the second
// leaves 0 and clears the text, and the third returns nullopt. A lost server takes precedence and
// uses up nothing.
std::optional<std::string> SimAudioBackend::takeOutputStartFailure()
{
    std::lock_guard lock(mutex_);
    if (lost_)
        return std::string("the audio server went away");
    if (!outputStartFailure_ || outputStartFailures_ == 0)
        return std::nullopt;
    // Copied first, because the reset below destroys the stored text.
    auto d = *outputStartFailure_;
    if (outputStartFailures_ > 0 && --outputStartFailures_ == 0)
        outputStartFailure_.reset();
    return d;
}

void SimAudioBackend::failFormats(bool fail)
{
    std::lock_guard lock(mutex_);
    failFormats_ = fail;
}

std::vector<std::shared_ptr<SimPlayerNode>> SimAudioBackend::playerNodes() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<SimPlayerNode>> out;
    for (auto& w : nodes_)
        if (auto n = w.lock())
            out.push_back(n);
    return out;
}

std::size_t SimAudioBackend::runningOutputEngines() const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& w : outputs_)
        if (auto c = w.lock(); c && c->running)
            ++n;
    return n;
}

// Collects strong references under the lock, then works without it. Each core is marked stopped
// before its nodes hear of it, though cores later in the list may still be running then.
void SimAudioBackend::stopOutputEngines()
{
    std::vector<std::shared_ptr<SimOutputCore>> cores;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : outputs_)
            if (auto c = w.lock())
                cores.push_back(c);
    }
    for (auto& c : cores) {
        c->running = false;
        for (auto& w : c->nodes)
            if (auto n = w.lock())
                n->engineChanged();
    }
}

void SimAudioBackend::setInputScript(InputScript script)
{
    std::lock_guard lock(mutex_);
    input_ = std::move(script);
}

SimAudioBackend::InputScript SimAudioBackend::inputScript() const
{
    std::lock_guard lock(mutex_);
    return input_;
}

// Runs the taps on the caller's thread and returns how many were called. Engines that are stopped
// or have no tap are passed over.
std::size_t SimAudioBackend::feedInput(const AudioPcmBuffer& block)
{
    std::vector<std::shared_ptr<SimInputCore>> cores;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : inputs_)
            if (auto c = w.lock())
                cores.push_back(c);
    }
    std::size_t reached = 0;
    for (auto& c : cores) {
        std::shared_ptr<AudioInputEngine::Tap> tap;
        {
            std::lock_guard lock(c->mutex);
            if (c->running && c->tap) {
                // The shared copy keeps the tap alive through the call even if the engine drops it
                // meanwhile, and lets the call run without the core's mutex.
                tap = c->tap;
                ++c->tapCalls;
            }
        }
        if (tap) {
            (*tap)(block);
            ++reached;
        }
    }
    return reached;
}

// Fills every float or int16 channel with one constant value, or returns null when no buffer can
// be created. For int16, value must lie within -1 to 1: 0.5 gives 16383.5, cut to 16383.
std::shared_ptr<AudioPcmBuffer> SimAudioBackend::makeInputBlock(std::uint32_t frames, float value) const
{
    auto format = inputScript().format;
    auto block = AudioPcmBuffer::create(format, frames);
    if (!block)
        return nullptr;
    for (std::uint32_t c = 0; c < format.channels; ++c) {
        if (auto* f = block->floatChannel(c))
            std::fill(f, f + frames, value);
        else if (auto* s = block->int16Channel(c))
            std::fill(s, s + frames, static_cast<std::int16_t>(value * 32767.0f));
    }
    block->setFrameLength(frames);
    return block;
}

std::size_t SimAudioBackend::inputEnginesMade() const
{
    std::lock_guard lock(mutex_);
    return inputEnginesMade_;
}

std::size_t SimAudioBackend::tappedInputEngines() const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& w : inputs_)
        if (auto c = w.lock()) {
            // Taken while mutex_ is held, so code holding a core's mutex must not then lock
            // mutex_, or the two can deadlock. A tap counts here even if its engine is stopped.
            std::lock_guard l(c->mutex);
            if (c->tap)
                ++n;
        }
    return n;
}

} // namespace vorlen
