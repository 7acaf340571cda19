#include "vorlen/ar99/Ar99OpusDecoder.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <opus/opus.h>

namespace vorlen::ar99 {

std::unique_ptr<Ar99SystemOpusDecoder> Ar99SystemOpusDecoder::create()
{
    int error = OPUS_OK;
    OpusDecoder* decoder = opus_decoder_create(sampleRate, 1, &error);
    if (!decoder || error != OPUS_OK) {
        if (decoder)
            opus_decoder_destroy(decoder);
        return nullptr;
    }
    return std::unique_ptr<Ar99SystemOpusDecoder>(new Ar99SystemOpusDecoder(decoder));
}

Ar99SystemOpusDecoder::~Ar99SystemOpusDecoder()
{
    opus_decoder_destroy(decoder_);
}

std::optional<Bytes> Ar99SystemOpusDecoder::decode(std::span<const std::uint8_t> packet, const Ar99OpusFramer::Log& log)
{
    if (packet.empty())
        return std::nullopt;
    std::vector<opus_int16> samples(maxFrames);
    const int frames =
        opus_decode(decoder_, packet.data(), static_cast<opus_int32>(packet.size()), samples.data(), maxFrames, 0);
    if (frames < 0) {
        const char* text = opus_strerror(frames);
        if (log)
            log(std::string("AR99: Opus decode error: ") + (text ? text : "unknown"));
        return std::nullopt;
    }
    if (frames == 0)
        return std::nullopt;
    Bytes pcm(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::uint16_t>(samples_[static_cast<std::size_t>(i)]);
        pcm[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>(sample & 0xFF);
        pcm[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return pcm;
}

namespace {

class ThreadWorker final : public Ar99SerialWorker {
public:
    explicit ThreadWorker(std::string name)
        : state_(std::make_shared<State>()), thread_([state = state_] { run(*state); })
    {
        state_->name = std::move(name);
    }

    ~ThreadWorker() override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_one();
        // The last owner may let go from inside a work item; the thread then ends on its own, keeping its state.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

    void post(std::function<void()> work) override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->work.push_back(std::move(work));
        }
        state_->wake.notify_one();
    }

private:
    struct State {
        std::string name;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> work;
        bool stopping = false;
    };

    static void run(State& state)
    {
        std::unique_lock lock(state.mutex);
        while (true) {
            state.wake.wait(lock, [&] { return state.stopping || !state.work.empty(); });
            if (state.work.empty())
                return;
            auto next = std::move(state.work.front());
            state.work.pop_front();
            lock.unlock();
            next();
            next = nullptr;
            lock.lock();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace

std::shared_ptr<Ar99SerialWorker> makeThreadWorker(std::string name)
{
    return std::make_shared<ThreadWorker>(std::move(name));
}

Ar99OpusFramer::PacketDecoder Ar99OpusPcmDecoder::systemPacketDecoder(const Ar99OpusFramer::Log& log)
{
    std::shared_ptr<Ar99SystemOpusDecoder> decoder = Ar99SystemOpusDecoder::create();
    if (!decoder)
        return {};
    return [decoder, log](std::span<const std::uint8_t> packet) { return decoder->decode(packet, log); };
}

std::shared_ptr<Ar99OpusPcmDecoder>
Ar99OpusPcmDecoder::create(OnPcm onPcmDecoded, std::shared_ptr<Ar99SerialWorker> worker, DecoderFactory makeDecoder)
{
    if (!makeDecoder)
        return nullptr;
    const auto main = Runtime::shared().handle();
    std::shared_ptr<Ar99OpusPcmDecoder> self(
        new Ar99OpusPcmDecoder(std::move(onPcmDecoded), std::move(worker), std::move(makeDecoder), main));
    auto first = self->makeDecoder_(self->log_);
    if (!first)
        return nullptr;
    self->framer_.reset(std::move(first));
    if (!self->worker_)
        self->worker_ = makeThreadWorker("ar99-opus-decode");
    return self;
}

Ar99OpusPcmDecoder::Ar99OpusPcmDecoder(OnPcm onPcm, std::shared_ptr<Ar99SerialWorker> worker,
                                       DecoderFactory makeDecoder, LoopHandle main)
    : onPcmDecoded_(std::move(onPcm)), worker_(std::move(worker)), makeDecoder_(std::move(makeDecoder)), main_(main),
      log_([main](const std::string& line) { main.post([line] { Bridge::log(line); }); }), framer_({}, log_)
{
}

void Ar99OpusPcmDecoder::submitBleNotify(std::span<const std::uint8_t> chunk)
{
    if (chunk.empty())
        return;
    worker_->post([weak = weak_from_this(), bytes = Bytes(chunk.begin(), chunk.end())] {
        const auto self = weak.lock();
        if (!self)
            return;
        for (auto& pcm : self->framer_.handleChunk(bytes))
            self->main_.post([weak, pcm = std::move(pcm)] {
                if (const auto owner = weak.lock())
                    owner->onPcmDecoded_(pcm);
            });
    });
}

void Ar99OpusPcmDecoder::resetBuffer()
{
    worker_->post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->framer_.reset(self->makeDecoder_(self->log_));
    });
}

} // namespace vorlen::ar99
