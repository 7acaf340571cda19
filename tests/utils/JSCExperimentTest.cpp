/*
 * Runs the JSC benchmark through its class-level functions and checks the exact lines it logs, the
 * memory figures in them and the number of live contexts. The fixture swaps in a memory reader
 * that returns a member variable, and a bridge recorder collects the logged lines for the tests to
 * index. The benchmark is a coroutine, so a test spawns it on the test loop's runtime and advances
 * the loop until a flag is set. Contexts outlive a single call and are shared by the whole
 * process, so the registry is emptied before each test.
 */
#include "vorlen/utils/JSCExperiment.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/MemoryMonitor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class Benchmark : public ::testing::Test {
protected:
    Benchmark()
    {
        // The lambda reads the member at each call, so a test that assigns memory changes the next
        // reading.
        MemoryMonitor::setMemoryReaderForTesting([this] { return memory; });
        // Contexts left by an earlier test would shift the counts. killAll logs a line itself, so
        // the clear must come after it for lines[0] to be the test's own first line.
        JSCExperiment::killAll();
        lines.clear();
    }
    // The environment belongs to the process, so the variable is removed here even when a test
    // stops at a failed assertion.
    ~Benchmark() override { unsetenv("VORLEN_RUN_JSC_BENCH"); }
    void runBenchmark()
    {
        bool done = false;
        auto body = [&]() -> awaitable<void> {
            co_await JSCExperiment::benchmark();
            done = true;
        };
        // The coroutine reaches done through the captures of body, so both must stay in scope
        // while it runs.
        loop.runtime().spawn(body());
        ASSERT_TRUE(loop.advanceUntil([&] { return done; }, 60s));
    }
    std::vector<std::string> fileLines()
    {
        std::ifstream in(JSCExperiment::logFilePath());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    double memory = 50.0;
    vorlen::testing::BridgeRecorder bridge;
    // Refers to the recorder's own vector, so bridge must be declared first; clearing lines clears
    // the record.
    std::vector<std::string>& lines = bridge.logs();
};

} // namespace

TEST_F(Benchmark, RunsFiveWavesUpToFiftyContexts)
{
    runBenchmark();
    // One kill line, one start line, three lines for each of five waves and one closing line make
    // 18.
    ASSERT_EQ(lines.size(), 1u + 1u + 5u * 3u + 1u);
    EXPECT_EQ(lines[0], "\U0001F4CA JSCExperiment: killed all 0 contexts");
    EXPECT_EQ(lines[1],
              "\U0001F9EA JSC-BENCH start; baseline 50.0 MB; logFile=" + JSCExperiment::logFilePath().string());
    // A wave adds what is missing up to its target: 5 - 1 = 4, 10 - 5 = 5, 25 - 10 = 15 and 50 -
    // 25 = 25.
    const int created[] = {1, 4, 5, 15, 25};
    const int targets[] = {1, 5, 10, 25, 50};
    for (int w = 0; w < 5; ++w) {
        // Wave w takes three lines from index 2 + 3 * w, so wave 2 (target 10) is at 8, 9 and 10.
        EXPECT_EQ(lines[2 + 3 * w],
                  "\U0001F9EA JSCExperiment.spawn(" + std::to_string(created[w]) + ") starting; baseline 50.0 MB");
        EXPECT_THAT(lines[3 + 3 * w], StartsWith("\U0001F9EA JSCExperiment: spawned " + std::to_string(created[w]) +
                                                 "/" + std::to_string(created[w]) + " contexts; total alive " +
                                                 std::to_string(targets[w]) + "; mem 50.0\u219250.0 MB (+0.00"));
        EXPECT_EQ(lines[4 + 3 * w], "\U0001F9EA JSC-BENCH wave: target=" + std::to_string(targets[w]) +
                                        " alive=" + std::to_string(targets[w]) +
                                        " before=50.0MB after=50.0MB delta=+0.0MB cumPerCtx=0.00MB");
    }
    EXPECT_EQ(lines.back(), "\U0001F9EA JSC-BENCH done; alive=50 final=50.0MB total-delta=+0.0MB");
    EXPECT_EQ(JSCExperiment::aliveCount(), 50);
    // The file was deleted after the kill line, so it begins with the start line.
    auto file = fileLines();
    ASSERT_EQ(file.size(), lines.size() - 1);
    EXPECT_THAT(file[0], ::testing::MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\] .*)"));
    EXPECT_THAT(file[0], HasSubstr("] \U0001F9EA JSC-BENCH start; baseline 50.0 MB"));
}

TEST_F(Benchmark, ASecondRunReleasesTheFirstRunsContextsAndStartsANewFile)
{
    runBenchmark();
    lines.clear();
    // A different baseline tells the two runs apart: had the second run appended to the old file,
    // file[0] would still show 50.0.
    memory = 80.0;
    runBenchmark();
    EXPECT_EQ(lines[0], "\U0001F4CA JSCExperiment: killed all 50 contexts");
    auto file = fileLines();
    ASSERT_FALSE(file.empty());
    EXPECT_THAT(file[0], HasSubstr("JSC-BENCH start; baseline 80.0 MB"));
    EXPECT_EQ(JSCExperiment::aliveCount(), 50);
}

TEST_F(Benchmark, WaveFiguresFollowTheMemoryReadings)
{
    // Each context costs 0.5 MiB in this pretend process.
    MemoryMonitor::setMemoryReaderForTesting(
        [] { return 100.0 + 0.5 * static_cast<double>(JSCExperiment::aliveCount()); });
    // With 10 contexts alive the reading is 105.0, and with 25 it is 112.5. The wave of 15 thus
    // grows by 7.5 MB, which is 0.50 MB for each context.
    runBenchmark();
    EXPECT_THAT(lines, ::testing::Contains("\U0001F9EA JSC-BENCH wave: target=25 alive=25 before=105.0MB after=112.5MB "
                                           "delta=+7.5MB cumPerCtx=0.50MB"));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("spawned 15/15 contexts; total alive 25; mem 105.0\u2192112.5 MB "
                                                     "(+0.50 MB/ctx)")));
    EXPECT_EQ(lines.back(), "\U0001F9EA JSC-BENCH done; alive=50 final=125.0MB total-delta=+25.0MB");
}

TEST_F(Benchmark, EachContextTicksOnceAndAnIdReplacesItsEntry)
{
    const auto before = JSCExperiment::dispatchedTicks();
    // The id holds a double quote and U+2028, characters that can upset a JavaScript string
    // literal. The second call reuses the id, so the count stays at 1 while both contexts tick.
    EXPECT_TRUE(JSCExperiment::spawnOne("a\"b\u2028c"));
    EXPECT_TRUE(JSCExperiment::spawnOne("a\"b\u2028c"));
    EXPECT_EQ(JSCExperiment::aliveCount(), 1);
    EXPECT_EQ(JSCExperiment::dispatchedTicks() - before, 2);
}

TEST_F(Benchmark, ZeroCountsAndAnEmptyRegistry)
{
    // With no contexts to divide by, the figure per context is still a plain 0.00.
    EXPECT_EQ(JSCExperiment::spawn(0), 0);
    EXPECT_EQ(lines[0], "\U0001F9EA JSCExperiment.spawn(0) starting; baseline 50.0 MB");
    EXPECT_EQ(lines[1],
              "\U0001F9EA JSCExperiment: spawned 0/0 contexts; total alive 0; mem 50.0\u219250.0 MB (+0.00 MB/ctx)");
    JSCExperiment::killAll();
    EXPECT_EQ(lines[2], "\U0001F4CA JSCExperiment: killed all 0 contexts");

    nlohmann::json result;
    auto body = [&]() -> awaitable<void> { result = co_await JSCExperiment::spawnAndMeasure(0, 12.5); };
    loop.runtime().spawn(body());
    loop.advance(1s);
    EXPECT_EQ(result["spawned"], 0);
    EXPECT_EQ(result["perContextMB"], 0.0);
    // The baseline is the 12.5 passed in, not the reader's 50.0.
    EXPECT_EQ(result["baselineMB"], 12.5);
    EXPECT_EQ(result.size(), 7u);
    EXPECT_THAT(lines.back(), StartsWith("\U0001F4CA JSCExperiment.spawnAndMeasure: {"));
}

TEST_F(Benchmark, AutomaticEntryRunsOnlyWhenTheVariableIsSet)
{
    unsetenv("VORLEN_RUN_JSC_BENCH");
    JSCExperiment::maybeAutoBenchmark();
    EXPECT_TRUE(lines.empty());
    // Nothing may have been queued on the loop while the variable is absent.
    EXPECT_EQ(loop.poll(), 0u);

    setenv("VORLEN_RUN_JSC_BENCH", "", 1);
    JSCExperiment::maybeAutoBenchmark();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\U0001F9EA VORLEN_RUN_JSC_BENCH set \u2014 auto-running benchmark in 5s");
    loop.advance(4900ms); // not yet due; the test stops before the worker would start
    EXPECT_EQ(lines.size(), 1u);
}
