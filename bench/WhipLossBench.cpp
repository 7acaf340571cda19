// Pictures of a direct stream that arrive whole while the path loses a steady share of the RTP packets: the glasses'
// publisher (webrtcbin, NACK and RTX offered as the glasses offer them) sends numbered pictures through a path that
// drops each packet, retransmissions included, with the given probability; the app's receiver decodes them, and a
// picture is whole when every cell of it is the one of its number. The ratio is the whole pictures over the pictures
// the publisher sent in the measured span; a picture never shown counts as broken. Real media on loopback, in real
// time: about fifteen seconds a run. Prints the ratio at 5 % loss and, for comparison, without loss.
#include "RatioReport.hpp"

#include "whip/GStreamerWhipReceiver.hpp"
#include "whip/NumberedPicture.hpp"
#include "whip/WhipTestPublisher.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace vorlen::example;

// The numbers of the pictures the receiver showed, whole or not.
class PictureTally : public WhipFrameSink {
public:
    void showFrame(WhipVideoFrame frame) override
    {
        const auto number = wholeNumberedPicture(frame);
        std::lock_guard lock(mutex_);
        ++shown_;
        if (number)
            whole_.insert(*number);
        changed_.notify_all();
    }
    void clear() override {}

    // Waits for a whole picture; its number, or none after `limit`.
    std::optional<std::uint32_t> firstWhole(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return !whole_.empty(); }))
            return std::nullopt;
        return *whole_.begin();
    }
    std::size_t wholeBetween(std::uint32_t first, std::uint32_t last)
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::distance(whole_.lower_bound(first), whole_.upper_bound(last)));
    }
    std::size_t shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::uint32_t> whole_;
    std::size_t shown_ = 0;
};

constexpr auto measuredSpan = std::chrono::seconds(10);
// Longer than a picture takes through the receiver's jitter buffer, retransmissions included.
constexpr auto settling = std::chrono::seconds(1);

void WholePictures(benchmark::State& state)
{
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    auto tally = std::make_shared<PictureTally>();
    GStreamerWhipReceiver receiver;
    receiver.setFrameSink(tally);
    const auto access = StreamAccess::fresh();
    receiver.setAccess(access);
    const auto port = receiver.start("127.0.0.1", 0);
    for (auto _ : state) {
        WhipTestPublisher glasses(
            WhipTestPublisherOptions{.retransmits = true, .lossRate = loss, .numberedPictures = true});
        if (glasses.publish(port, "/whip/endpoint?token=" + access.credential).status != 201) {
            state.SkipWithError("the receiver refused the stream");
            break;
        }
        // Measured from the first whole picture, once the stream has started.
        const auto first = tally->firstWhole(std::chrono::seconds(30));
        if (!first) {
            state.SkipWithError("no whole picture arrived");
            break;
        }
        std::this_thread::sleep_for(measuredSpan);
        const std::uint32_t last = glasses.picturesMade() - 1;
        std::this_thread::sleep_for(settling);
        glasses.endSession();
        const auto sent = static_cast<double>(last - *first + 1);
        const auto whole = static_cast<double>(tally->wholeBetween(*first, last));
        state.counters["sent"] = sent;
        state.counters["whole"] = whole;
        state.counters["ratio"] = whole / sent;
    }
    state.counters["shown"] = static_cast<double>(tally->shown());
    receiver.stop();
}

BENCHMARK(WholePictures)
    ->ArgName("loss_percent")
    ->Arg(0)
    ->Arg(5)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("WholePictures/loss_percent:0"))
        std::printf("whole pictures without loss: ratio %.3f\n", *ratio);
    if (const auto ratio = reporter.medianRatio("WholePictures/loss_percent:5"))
        std::printf("whole pictures at 5 %% loss: ratio %.3f (target at least 0.9)\n", *ratio);
    return 0;
}
