#include "vorlen/internal/BluetoothSdkAnalyticsQueue.hpp"

#include "support/TempDir.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace vorlen {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t t0 = 1700000000000; // ms since 1970

std::vector<std::string> lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class QueueTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir / "VorlenBluetoothSdk" / "vorlen_bluetooth_sdk_analytics_queue.jsonl";
    BluetoothSdkAnalyticsQueue queue{file};

    std::vector<int> drainAll(std::int64_t now, std::function<SendOutcome(int)> answer)
    {
        std::vector<int> sent;
        queue.drain(now, [&](const json& payload) {
            sent.push_back(payload.at("n").get<int>());
            return answer(payload.at("n").get<int>());
        });
        return sent;
    }
};

TEST(SendOutcome, FromHttpStatus)
{
    struct Case {
        int status;
        SendOutcome outcome;
    } cases[] = {{200, SendOutcome::delivered}, {204, SendOutcome::delivered}, {299, SendOutcome::delivered},
                 {301, SendOutcome::retry},     {400, SendOutcome::discard},   {404, SendOutcome::discard},
                 {499, SendOutcome::discard},   {408, SendOutcome::retry},     {429, SendOutcome::retry},
                 {500, SendOutcome::retry},     {503, SendOutcome::retry},     {100, SendOutcome::retry},
                 {0, SendOutcome::retry},       {-1, SendOutcome::retry},      {600, SendOutcome::retry}};
    for (const auto& c : cases)
        EXPECT_EQ(sendOutcomeFromHttpStatus(c.status), c.outcome) << c.status;
}

TEST_F(QueueTest, FirstEnqueueCreatesFolderAndOneLine)
{
    EXPECT_EQ(queue.count(), 0);
    queue.enqueue(json{{"n", 1}, {"text", "é ✓"}}, t0 + 250);
    auto text = contents(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto all = lines(file);
    ASSERT_EQ(all.size(), 1u);
    auto entry = json::parse(all[0]);
    EXPECT_EQ(entry.size(), 2u);
    EXPECT_DOUBLE_EQ(entry["enqueued_at"].get<double>(), 1700000000.25);
    EXPECT_EQ(entry["payload"], (json{{"n", 1}, {"text", "é ✓"}}));
    EXPECT_EQ(all[0].find(": "), std::string::npos); // compact
}

TEST_F(QueueTest, PathWithoutAFolderIsWrittenInTheWorkingFolder)
{
    auto previous = fs::current_path();
    fs::current_path(dir.path());
    BluetoothSdkAnalyticsQueue bare{"queue.jsonl"};
    bare.enqueue(json{{"n", 1}}, t0);
    bare.enqueue(json{{"n", 2}}, t0);
    EXPECT_EQ(bare.count(), 2);
    fs::current_path(previous);
    EXPECT_EQ(lines(dir / "queue.jsonl").size(), 2u);
}

TEST_F(QueueTest, KeepsTheNewestHundred)
{
    for (int i = 1; i <= 101; ++i)
        queue.enqueue(json{{"n", i}}, t0 + i);
    auto all = lines(file);
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(json::parse(all.front())["payload"]["n"], 2);
    EXPECT_EQ(json::parse(all.back())["payload"]["n"], 101);
}

TEST_F(QueueTest, DrainStopsAtTheFirstRetry)
{
    for (int i = 1; i <= 3; ++i)
        queue.enqueue(json{{"n", i}}, t0);
    auto sent = drainAll(t0, [](int n) { return n == 2 ? SendOutcome::retry : SendOutcome::delivered; });
    EXPECT_EQ(sent, (std::vector<int>{1, 2}));
    auto all = lines(file);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(json::parse(all[0])["payload"]["n"], 2);
    EXPECT_EQ(json::parse(all[1])["payload"]["n"], 3);
    // Entries keep their first enqueue time.
    EXPECT_DOUBLE_EQ(json::parse(all[0])["enqueued_at"].get<double>(), t0 / 1000.0);
}

TEST_F(QueueTest, DeliveredAndDiscardedLeaveNoFile)
{
    for (int i = 1; i <= 3; ++i)
        queue.enqueue(json{{"n", i}}, t0);
    auto sent = drainAll(t0, [](int n) { return n == 2 ? SendOutcome::discard : SendOutcome::delivered; });
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(QueueTest, AgeLimitIsSevenDaysInclusive)
{
    const std::int64_t now = t0 + 604801000;
    queue.enqueue(json{{"n", 1}}, t0);        // 604801 s old: dropped unsent
    queue.enqueue(json{{"n", 2}}, t0 + 1000); // exactly 604800 s old: sent
    EXPECT_EQ(drainAll(now, [](int) { return SendOutcome::delivered; }), std::vector<int>{2});
    EXPECT_FALSE(fs::exists(file));
}

// An entry queued an hour "later" than now (the clock was set back since): it is kept, takes the present time, and
// then ages out seven days from now like any other, instead of waiting for the clock to catch up first.
TEST_F(QueueTest, AnEntryFromTheFutureIsKeptOnceAndThenAgesFromNow)
{
    queue.enqueue(json{{"n", 1}}, t0 + 3'600'000);
    EXPECT_EQ(drainAll(t0, [](int) { return SendOutcome::retry; }), std::vector<int>{1});
    ASSERT_EQ(lines(file).size(), 1u);
    EXPECT_DOUBLE_EQ(json::parse(lines(file)[0])["enqueued_at"].get<double>(), t0 / 1000.0);
    EXPECT_TRUE(drainAll(t0 + 604801000, [](int) { return SendOutcome::delivered; }).empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(QueueTest, MalformedEntriesAreDroppedOnDrain)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"payload":{"n":1}})"
                        << "\n"
                        << R"({"enqueued_at":1,"payload":"text"})"
                        << "\n"
                        << R"({"enqueued_at":1700000000,"payload":[1]})"
                        << "\n"
                        << R"({"enqueued_at":"soon","payload":{"n":4}})"
                        << "\n";
    // Without a usable enqueue time an entry counts as enqueued now and is never too old.
    EXPECT_EQ(drainAll(t0 + 100LL * 86400000, [](int) { return SendOutcome::retry; }), std::vector<int>{1});
    auto all = lines(file);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(json::parse(all[0])["payload"]["n"], 1);
    EXPECT_EQ(json::parse(all[1])["payload"]["n"], 4);
}

TEST_F(QueueTest, TornAndCorruptLinesAreSkippedAndTheRestKept)
{
    fs::create_directories(file.parent_path());
    std::string badUtf8 = "{\"enqueued_at\":1,\"payload\":{\"n\":\"\xff\xfe\"}}";
    std::ofstream(file, std::ios::binary) << R"({"enqueued_at":1700000000,"payload":{"n":1}})"
                                          << "\n"
                                          << "{not json"
                                          << "\n"
                                          << "   \t"
                                          << "\n"
                                          << badUtf8 << "\n"
                                          << "[1,2]"
                                          << "\n"
                                          << R"({"enqueued_at":1700000000,"payload":{"n":2}})"
                                          << "\n"
                                          << R"({"enqueued_at":1700000000,"payl)"; // torn last line
    EXPECT_EQ(queue.count(), 2);
    queue.enqueue(json{{"n", 3}}, t0);
    auto all = lines(file);
    ASSERT_EQ(all.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(json::parse(all[i])["payload"]["n"], i + 1);
}

// The text form the file reader uses: only whole object lines count, in order, whatever surrounds them.
TEST(QueueText, ParsesTheObjectLinesOnly)
{
    const std::string text = "{\"payload\":{\"n\":1}}\n\n \t\n[1]\n\"text\"\n{\"n\":\"\xff\"}\n"
                             "{\"payload\":{\"n\":2}}\r\n{\"payload\":{\"n\":3}}";
    auto entries = BluetoothSdkAnalyticsQueue::parseEntries(text);
    ASSERT_EQ(entries.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i]["payload"]["n"], i + 1);
    EXPECT_TRUE(BluetoothSdkAnalyticsQueue::parseEntries("").empty());
    EXPECT_TRUE(BluetoothSdkAnalyticsQueue::parseEntries("\n\n{\"torn\":").empty());
}

TEST_F(QueueTest, CrashBetweenWriteAndRenameLosesNothing)
{
    queue.enqueue(json{{"n", 1}}, t0);
    queue.enqueue(json{{"n", 2}}, t0);
    // What a crash after writing the temporary file and before the rename leaves behind.
    fs::path temp = file;
    temp += ".tmp";
    std::ofstream(temp) << R"({"enqueued_at":1700000000,"payload":{"n":1}})"
                        << "\n"
                        << R"({"enqueued_at":17)";
    EXPECT_EQ(queue.count(), 2);
    queue.enqueue(json{{"n", 3}}, t0);
    EXPECT_EQ(lines(file).size(), 3u);
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(QueueTest, MissingFileDrainsNothingAndCreatesNothing)
{
    int calls = 0;
    queue.drain(t0, [&](const json&) {
        ++calls;
        return SendOutcome::delivered;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(QueueTest, EntriesWithoutJsonFormAreSkippedOnWrite)
{
    queue.enqueue(json{{"n", 1}}, t0);
    queue.enqueue(json{{"n", 2}, {"bad", std::string("\xc3")}}, t0);
    queue.enqueue(json{{"n", 3}, {"nan", std::nan("")}}, t0);
    EXPECT_EQ(queue.count(), 1);

    BluetoothSdkAnalyticsQueue other(dir / "other.jsonl");
    other.enqueue(json{{"bad", std::string("\xc3")}}, t0);
    EXPECT_EQ(contents(dir / "other.jsonl"), "\n"); // every entry skipped: a lone line feed, an empty queue
    EXPECT_EQ(other.count(), 0);
}

TEST_F(QueueTest, AsyncDrainStopsAtTheFirstRetry)
{
    for (int i = 1; i <= 3; ++i)
        queue.enqueue(json{{"n", i}}, t0);
    TestLoop loop;
    std::vector<int> sent;
    bool done = false;
    auto send = [&](json payload) -> awaitable<SendOutcome> {
        sent.push_back(payload.at("n").get<int>());
        co_await sleepFor(std::chrono::seconds(1));
        co_return payload.at("n") == 2 ? SendOutcome::retry : SendOutcome::delivered;
    };
    auto body = [&]() -> awaitable<void> {
        co_await queue.drainAsync(t0, send);
        done = true;
    };
    loop.runtime().spawn(body());
    EXPECT_TRUE(loop.advanceUntil([&] { return done; }, std::chrono::seconds(10)));
    EXPECT_EQ(sent, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.count(), 2);
}

TEST(QueueLocation, UnderApplicationSupport)
{
    test::TempPathsRoot root;
    auto location = BluetoothSdkAnalyticsQueue::defaultFileURL();
    ASSERT_TRUE(location);
    EXPECT_EQ(*location,
              Paths::applicationSupport() / "VorlenBluetoothSdk" / "vorlen_bluetooth_sdk_analytics_queue.jsonl");
}

} // namespace
} // namespace vorlen
