// The photo receiver's reading of one 25 MiB upload: the request parser as a connection sets it up reads the
// head, then the body goes as a connection reads it, 64 KiB at a time into one buffer, through the multipart
// reader to the photo's sink (here one that only counts; the receiver's writes to its part file). Two bodies: random
// bytes, and bytes dense with "\r\n--" followed by prefixes of the boundary, which make the delimiter search stop and
// compare often. Prints the throughput and the ratio against a memcpy of the same bytes (both timed in turn in every
// iteration; the median of the repetitions), and the dense body's time over the random body's.

#include "servers/MultipartStream.hpp"
#include "servers/PhotoUploadConnection.hpp"
#include "servers/PhotoUploadHandler.hpp"

#include "vorlen/platform/Clock.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vorlen;
using namespace vorlen::example;

const std::string boundary = "----VorlenGlassesBoundary7MA4YWxkTrZu0gW";

// A complete request whose body is exactly 25 MiB, the photo filling what the framing leaves.
std::string makeRequest(bool dense)
{
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\nphoto-1\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const std::size_t photoSize = 26'214'400 - head.size() - tail.size();
    std::string photo;
    photo.reserve(photoSize);
    if (dense) {
        for (std::size_t k = 0; photo.size() < photoSize; k = (k + 1) % boundary.size())
            photo += "\r\n--" + boundary.substr(0, k);
        photo.resize(photoSize);
    } else {
        std::mt19937_64 random(42);
        while (photo.size() < photoSize) {
            std::uint64_t word = random();
            photo.append(reinterpret_cast<const char*>(&word), std::min<std::size_t>(8, photoSize - photo.size()));
        }
    }
    const std::string body = head + photo + tail;
    return "POST /upload HTTP/1.1\r\nHost: 192.168.1.20:8787\r\nContent-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string& request(bool dense)
{
    static const std::string randomRequest = makeRequest(false);
    static const std::string denseRequest = makeRequest(true);
    return dense ? denseRequest : randomRequest;
}

// What the receiver does with the bytes but write the photo; returns the photo's size.
std::size_t readUpload(const std::string& bytes)
{
    photoupload::RequestParser parser;
    photoupload::applyLimits(parser, {});
    boost::system::error_code ec;
    const std::size_t headSize = parser.put(boost::asio::buffer(bytes), ec);
    if (ec || !parser.is_header_done())
        throw std::runtime_error("request refused: " + ec.message());
    const photoupload::HTTPRequest upload = photoupload::requestFrom(parser, std::string(parser.get().target()));
    const auto found = multipartBoundary(upload.headers.at("content-type"));

    std::size_t photo = 0;
    bool photoWhole = false;
    MultipartStream::FileSink files;
    files.begin = [&](const std::string& name, std::uint64_t) { return name == "photo"; };
    files.content = [&](std::span<const std::uint8_t> part) {
        photo += part.size();
        benchmark::DoNotOptimize(part.data());
    };
    files.end = [&](std::uint64_t) { photoWhole = true; };
    MultipartStream stream(
        found.value_or(""), files,
        {photoupload::PhotoUploadHandler::maxPartHeaderBytes, photoupload::PhotoUploadHandler::maxFieldBytes});
    static std::vector<std::uint8_t> buffer(65'536);
    for (std::size_t at = headSize; at < bytes.size();) {
        const std::size_t slice = std::min<std::size_t>(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, slice); // as the socket's read fills the buffer
        stream.feed({buffer.data(), slice});
        at += slice;
    }
    return photoWhole && stream.fields().count("requestId") ? photo : 0;
}

void UploadReading(benchmark::State& state)
{
    const std::string& bytes = request(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(readUpload(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Memcpy(benchmark::State& state)
{
    const std::string& bytes = request(false);
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The counter "ratio" is the reading's time over a memcpy of the same bytes.
void UploadOverMemcpy(benchmark::State& state)
{
    const std::string& bytes = request(state.range(0) != 0);
    std::vector<char> copy(bytes.size());
    Clock::duration readTime{}, copyTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(readUpload(bytes));
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        readTime += t1 - t0;
        copyTime += t2 - t1;
    }
    // The photo is all of the body but its framing (a few hundred bytes).
    if (readUpload(bytes) < 26'214'400 - 1'000)
        state.SkipWithError("the photo was not found whole");
    state.counters["ratio"] = toSeconds(readTime) / toSeconds(copyTime);
}

// The counter "ratio" is the dense body's time over the random body's.
void DenseOverRandom(benchmark::State& state)
{
    Clock::duration denseTime{}, randomTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(readUpload(request(true)));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(readUpload(request(false)));
        const auto t2 = Clock::now();
        denseTime += t1 - t0;
        randomTime += t2 - t1;
    }
    state.counters["ratio"] = toSeconds(denseTime) / toSeconds(randomTime);
}

BENCHMARK(UploadReading)->ArgName("dense")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(UploadOverMemcpy)->ArgName("dense")->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DenseOverRandom)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Also keeps the throughput of each benchmark.
class ResultReporter : public vorlen::bench::RatioCounterReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                if (auto rate = r.counters.find("bytes_per_second"); rate != r.counters.end())
                    megabytesPerSecond[nameOf(r)] = rate->second.value / 1e6;
        RatioCounterReporter::ReportRuns(runs);
    }
    std::map<std::string, double> megabytesPerSecond;
};

} // namespace

int main(int argc, char** argv)
{
    ResultReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    const char* bodies[] = {"random", "dense"};
    for (int dense = 0; dense < 2; ++dense)
        if (auto it = reporter.megabytesPerSecond.find("UploadReading/dense:" + std::to_string(dense));
            it != reporter.megabytesPerSecond.end())
            std::printf("Photo upload reading, %s body: %.0f MB/s\n", bodies[dense], it->second);
    if (auto it = reporter.megabytesPerSecond.find("Memcpy"); it != reporter.megabytesPerSecond.end())
        std::printf("memcpy of the same bytes: %.0f MB/s\n", it->second);
    for (int dense = 0; dense < 2; ++dense)
        if (const auto ratio = reporter.medianRatio("UploadOverMemcpy/dense:" + std::to_string(dense)))
            std::printf("Photo upload reading, %s body, over memcpy: ratio %.3f (target at most %d)\n", bodies[dense],
                        *ratio, dense ? 3 : 4);
    if (const auto ratio = reporter.medianRatio("DenseOverRandom"))
        std::printf("Photo upload reading, dense body over random body: ratio %.3f (target at most 2)\n", *ratio);
    return 0;
}
