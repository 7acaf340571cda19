// A 2 MB photo received from the camera glasses as 800-byte file packets: parsed, taken by the transfer session,
// assembled and written to a file. Prints the throughput as a multiple of the Bluetooth link's 1.4 Mbit/s.
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/platform/Log.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace vorlen;
using namespace vorlen::live;

constexpr std::size_t kFileBytes = 2 * 1024 * 1024;

// 2097152 bytes make 2622 packets: 2621 full ones and a last one of 352 bytes. The highest index,
// 2621, fits the 16-bit field.
std::vector<Bytes> packets()
{
    std::vector<Bytes> out;
    for (std::size_t at = 0, index = 0; at < kFileBytes; at += 800, ++index) {
        FilePacketInfo p;
        p.fileType = Q417ProtocolUtils::CMD_TYPE_PHOTO;
        p.packSize = static_cast<std::uint16_t>(std::min<std::size_t>(800, kFileBytes - at));
        p.packIndex = static_cast<std::uint16_t>(index);
        p.fileSize = kFileBytes;
        p.fileName = "I000645000.jpg";
        // Each packet is filled with the low byte of its index, so packet 256 holds zeros again,
        // like packet 0.
        p.data.assign(p.packSize, static_cast<std::uint8_t>(index));
        out.push_back(Q417ProtocolUtils::packFilePacket(p));
    }
    return out;
}

// Set by ThroughputReporter and read by main once the benchmarks have run; it stays 0 when none
// was measured.
double secondsPerFile = 0;

void ReceivePhoto(benchmark::State& state)
{
    LogCapture quiet;
    // Built before the loop, so packing is not part of the measured time.
    const auto frames = packets();
    const auto target = std::filesystem::temp_directory_path() / "vorlen-bench-photo.jpg";
    for (auto _ : state) {
        std::optional<VorlenLiveFileTransferSession> session;
        for (const auto& frame : frames) {
            const auto p = Q417ProtocolUtils::extractFilePacket(frame);
            // The first packet opens the session with its name, size and flags, and its packSize
            // (800) is what the packet total is worked out from. The short last packet in its
            // place would pass 352 instead.
            if (!session) {
                session.emplace(p->fileName, p->fileSize, std::nullopt, p->flags);
                session->recalculateTotalPackets(p->packSize);
            }
            session->addPacket(p->packIndex, p->data);
        }
        const auto file = session->assembleFile();
        std::string error;
        writeFileAtomically(target, *file, error);
        benchmark::DoNotOptimize(file->data());
        quiet.clear();
    }
    std::filesystem::remove(target);
}

BENCHMARK(ReceivePhoto)->Unit(benchmark::kMillisecond);

class ThroughputReporter : public benchmark::ConsoleReporter {
public:
    // Takes the time from plain runs, not from aggregates such as a mean. The accumulated time is
    // in seconds over all iterations, whatever unit the table shows: 2 s over 100 iterations gives
    // 0.02. A later run replaces an earlier one's value.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                secondsPerFile = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ThroughputReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Also keeps the division below from a zero time.
    if (secondsPerFile > 0) {
        // 175000 bytes a second, so the link needs about 12 s for the photo; a ratio of 500 means
        // about 24 ms a file.
        const double linkBytesPerSecond = 1.4e6 / 8;
        std::printf("File packet reception vs Bluetooth link: ratio %.1f (target at least 500)\n",
                    (kFileBytes / secondsPerFile) / linkBytesPerSecond);
    }
    benchmark::Shutdown();
    return 0;
}
