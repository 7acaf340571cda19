/*
 * Simulates audio playback and capture on virtual time, without hardware. A player node queues
 * buffers and arms one delayed callback for the buffer at the head; when it fires, the samples are
 * recorded, the completion runs and the next buffer is armed. Time counts for a node only while it
 * is playing and its engine runs, so changes to either condition go through kick() or halt().
 * Input engines just keep a tap and a running flag in a core that the backend can also reach.
 */
#include "vorlen/platform/audio/sim/SimAudioEngines.hpp"

#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"

#include <algorithm>

namespace vorlen {
namespace {

// A rate of zero or less counts as 1 Hz, which avoids a division by zero. 480 frames at 48000 Hz
// give 10,000,000 ns, or 10 ms.
Clock::duration playTime(const AudioPcmBuffer& buffer)
{
    auto rate = buffer.format().sampleRate > 0 ? buffer.format().sampleRate : 1.0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(buffer.frameLength()) * 1e9 / rate));
}

} // namespace

SimPlayerNode::SimPlayerNode(AudioFormat format, std::weak_ptr<SimOutputCore> core)
    : format_(format), core_(std::move(core))
{
}

SimPlayerNode::~SimPlayerNode()
{
    head_.cancel();
}

bool SimPlayerNode::rendering() const
{
    auto core = core_.lock();
    return playing_ && core && core->running;
}

void SimPlayerNode::schedule(std::shared_ptr<const AudioPcmBuffer> buffer, std::function<void()> onPlayed)
{
    if (!buffer)
        return;
    queue_.push_back({std::move(buffer), std::move(onPlayed)});
    kick();
}

void SimPlayerNode::play()
{
    ++playCalls_;
    playing_ = true;
    kick();
}

void SimPlayerNode::pause()
{
    halt();
    playing_ = false;
}

// Queued buffers are dropped without running their onPlayed callbacks.
void SimPlayerNode::stop()
{
    head_.cancel();
    headRemaining_.reset();
    queue_.clear();
    playing_ = false;
}

void SimPlayerNode::engineChanged()
{
    if (rendering())
        kick();
    else
        halt();
}

void SimPlayerNode::kick()
{
    // A pending head makes this a no-op, so repeated calls never restart the buffer in play.
    if (!rendering() || head_.pending() || queue_.empty())
        return;
    // A remainder left by halt() resumes the head part-way.
    headDuration_ = headRemaining_ ? *headRemaining_ : playTime(*queue_.front().buffer);
    headStarted_ = Clock::now();
    head_ = DelayedWork::after(headDuration_, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->headPlayed();
    });
}

void SimPlayerNode::halt()
{
    if (!head_.pending())
        return;
    head_.cancel();
    auto elapsed = Clock::now() - headStarted_;
    // A 100 ms head halted after 30 ms keeps 70 ms. The clamp covers a halt that comes later than
    // the due time.
    headRemaining_ = std::max(Clock::duration::zero(), headDuration_ - elapsed);
}

void SimPlayerNode::headPlayed()
{
    headRemaining_.reset();
    if (queue_.empty())
        return;
    // The entry leaves the queue before its callback runs, so onPlayed may schedule more buffers
    // or stop the node.
    auto done = std::move(queue_.front());
    queue_.pop_front();
    // Only channel 0 is recorded.
    if (auto* f = done.buffer->floatChannel(0))
        played_.insert(played_.end(), f, f + done.buffer->frameLength());
    if (done.onPlayed)
        done.onPlayed();
    kick();
}

SimOutputEngine::SimOutputEngine(SimAudioBackend& backend) : backend_(backend), core_(std::make_shared<SimOutputCore>())
{
    std::lock_guard lock(backend_.mutex_);
    backend_.outputs_.push_back(core_);
}

SimOutputEngine::~SimOutputEngine()
{
    // Callers may still hold nodes from attachPlayer(), so these are stopped here.
    core_->running = false;
    for (auto& n : nodes_)
        n->stop();
}

std::shared_ptr<AudioPlayerNode> SimOutputEngine::attachPlayer(const AudioFormat& format)
{
    auto node = std::make_shared<SimPlayerNode>(format, core_);
    core_->nodes.push_back(node);
    nodes_.push_back(node);
    std::lock_guard lock(backend_.mutex_);
    backend_.nodes_.push_back(node);
    return node;
}

void SimOutputEngine::prepare()
{
    core_->prepared = true;
}

void SimOutputEngine::start()
{
    // A scripted failure throws before any state changes, so a failed start is not counted.
    if (auto failure = backend_.takeOutputStartFailure())
        throw AudioError(*failure);
    core_->running = true;
    ++core_->starts;
    for (auto& n : nodes_)
        n->engineChanged();
}

void SimOutputEngine::stop()
{
    // The flag must change first, because engineChanged() reads it through rendering(). Nodes stay
    // in the playing state and resume at the next start.
    core_->running = false;
    for (auto& n : nodes_)
        n->engineChanged();
}

bool SimOutputEngine::isRunning() const
{
    return core_->running;
}

SimInputEngine::SimInputEngine(SimAudioBackend& backend) : backend_(backend), core_(std::make_shared<SimInputCore>())
{
    std::lock_guard lock(backend_.mutex_);
    backend_.inputs_.push_back(core_);
}

SimInputEngine::~SimInputEngine()
{
    std::lock_guard lock(core_->mutex);
    core_->running = false;
    core_->tap.reset();
}

bool SimInputEngine::inputNodeAttached() const
{
    return backend_.inputScript().nodeAttached;
}
std::uint32_t SimInputEngine::inputNodeInputCount() const
{
    return backend_.inputScript().inputCount;
}
AudioFormat SimInputEngine::inputFormat() const
{
    return backend_.inputScript().format;
}

void SimInputEngine::installTap(std::uint32_t blockFrames, Tap tap)
{
    std::lock_guard lock(core_->mutex);
    core_->blockFrames = blockFrames;
    core_->tap = std::make_shared<Tap>(std::move(tap));
}

void SimInputEngine::removeTap()
{
    std::lock_guard lock(core_->mutex);
    core_->tap.reset();
}

bool SimInputEngine::hasTap() const
{
    std::lock_guard lock(core_->mutex);
    return core_->tap != nullptr;
}

void SimInputEngine::start()
{
    // The failure comes from a copy of the script, so this call does not use it up.
    if (auto failure = backend_.inputScript().startFailure)
        throw AudioError(*failure);
    std::lock_guard lock(core_->mutex);
    core_->running = true;
}

void SimInputEngine::stop()
{
    std::lock_guard lock(core_->mutex);
    core_->running = false;
}

bool SimInputEngine::isRunning() const
{
    std::lock_guard lock(core_->mutex);
    return core_->running;
}

} // namespace vorlen
