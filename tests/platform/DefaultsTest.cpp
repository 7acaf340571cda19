#include "vorlen/platform/Defaults.hpp"
#include "support/DeepJson.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vorlen;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    test::TempDir dir{"vorlen-defaults"};
    std::filesystem::path file = dir / "defaults.json";

    void writeEveryType(Defaults& d)
    {
        d.setString("text", "héllo — 👓");
        d.setInteger("int", std::numeric_limits<std::int64_t>::min());
        d.setInteger("big", std::numeric_limits<std::int64_t>::max());
        d.setDouble("double", 0.1 + 0.2);
        d.setBool("bool", false);
        d.setBytes("bytes", {0x00, 0xff, 0x10, 0x80, 0x7f});
        d.setBytes("empty-bytes", {});
        d.setList("list", json::array({1, "two", json::object({{"three", 3.5}})}));
        d.setDictionary("dict", json{{"a", json::array({true, nullptr})}, {"b", "c"}});
        d.setStringMap("map", {{"left", "AA:BB"}, {"right", ""}});
    }

    void expectEveryType(const Defaults& d)
    {
        EXPECT_EQ(d.string("text"), "héllo — 👓");
        EXPECT_EQ(d.integer("int"), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(d.integer("big"), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(d.doubleValue("double"), 0.1 + 0.2); // exact: doubles survive the file bit for bit
        EXPECT_EQ(d.boolValue("bool"), false);
        EXPECT_EQ(d.bytes("bytes"), (std::vector<std::uint8_t>{0x00, 0xff, 0x10, 0x80, 0x7f}));
        EXPECT_EQ(d.bytes("empty-bytes"), std::vector<std::uint8_t>{});
        EXPECT_EQ(d.list("list"), json::array({1, "two", json::object({{"three", 3.5}})}));
        EXPECT_EQ(d.dictionary("dict"), (json{{"a", json::array({true, nullptr})}, {"b", "c"}}));
        EXPECT_EQ(d.stringMap("map"), (std::map<std::string, std::string>{{"left", "AA:BB"}, {"right", ""}}));
    }
};

TEST_F(DefaultsTest, EveryTypeRoundTripsAndSurvivesReopening)
{
    {
        Defaults d(file);
        writeEveryType(d);
        expectEveryType(d);
        EXPECT_TRUE(d.lastWriteSucceeded());
    }
    Defaults reopened(file);
    expectEveryType(reopened);
    EXPECT_EQ(reopened.keys().size(), 10u);
    EXPECT_EQ(reopened.openingProblem(), std::nullopt);
}

TEST_F(DefaultsTest, BytesOfEveryLengthRoundTrip)
{
    Defaults d(file);
    std::vector<std::uint8_t> data;
    for (int n = 0; n < 70; ++n) {
        d.setBytes("b", data);
        Defaults reopened(file);
        ASSERT_EQ(reopened.bytes("b"), data) << n;
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST_F(DefaultsTest, WrongTypeReadsAsAbsent)
{
    Defaults d(file);
    writeEveryType(d);
    d.setString("number-text", "42");
    d.setDictionary("mixed", json{{"a", "x"}, {"b", 1}});

    EXPECT_FALSE(d.integer("number-text"));
    EXPECT_FALSE(d.boolValue("number-text"));
    EXPECT_FALSE(d.string("int"));
    EXPECT_FALSE(d.integer("double"));
    EXPECT_FALSE(d.integer("bool"));
    EXPECT_FALSE(d.boolValue("int"));
    EXPECT_FALSE(d.string("bytes"));
    EXPECT_FALSE(d.dictionary("bytes")); // the tagged form of bytes is not a dictionary
    EXPECT_FALSE(d.stringMap("bytes"));
    EXPECT_FALSE(d.bytes("dict"));
    EXPECT_FALSE(d.list("dict"));
    EXPECT_FALSE(d.dictionary("list"));
    EXPECT_FALSE(d.stringMap("mixed"));
    EXPECT_FALSE(d.string("missing"));
    // Integers are numbers too.
    EXPECT_EQ(d.doubleValue("big"), static_cast<double>(std::numeric_limits<std::int64_t>::max()));
    // A string map is a dictionary of strings, and such a dictionary reads as a map.
    EXPECT_EQ(d.dictionary("map"), (json{{"left", "AA:BB"}, {"right", ""}}));
}

TEST_F(DefaultsTest, RemoveAndOverwriteAreWrittenThrough)
{
    {
        Defaults d(file);
        d.setString("a", "1");
        d.setString("b", "2");
        d.setInteger("a", 7);
        d.remove("b");
        d.remove("never-set");
        EXPECT_FALSE(d.contains("b"));
        EXPECT_TRUE(d.contains("a"));
    }
    Defaults reopened(file);
    EXPECT_EQ(reopened.integer("a"), 7);
    EXPECT_FALSE(reopened.contains("b"));
    EXPECT_EQ(reopened.keys(), std::vector<std::string>{"a"});
}

TEST_F(DefaultsTest, ValuesThatCannotBeWrittenAreRefusedAndBlockNothing)
{
    LogCapture log;
    Defaults d(file);
    d.setDouble("nan", std::nan(""));
    d.setDouble("inf", std::numeric_limits<double>::infinity());
    d.setString("bad-utf8", std::string("\xff\xfe", 2));
    d.setList("not-a-list", json::object());
    d.setDictionary("not-a-dict", json::array());
    EXPECT_TRUE(d.keys().empty());
    EXPECT_EQ(log.count("not stored"), 5u);

    d.setString("after", "ok");
    Defaults reopened(file);
    EXPECT_EQ(reopened.string("after"), "ok");
}

TEST_F(DefaultsTest, WritesLeaveNoTemporaryFiles)
{
    Defaults d(file);
    for (int i = 0; i < 20; ++i)
        d.setInteger("k" + std::to_string(i), i);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});
}

TEST_F(DefaultsTest, CrashBeforeRenameLosesNothing)
{
    {
        Defaults d(file);
        d.setString("kept", "yes");
    }
    // A crash after writing the temporary file but before its rename leaves a partial temporary beside the
    // intact file (named with a process id no live process has).
    dir.write("defaults.json.tmp-999999999-0", "{\"kept\": \"no\", \"half");
    Defaults reopened(file);
    EXPECT_EQ(reopened.string("kept"), "yes");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});
    reopened.setString("next", "1");
    EXPECT_EQ(Defaults(file).string("kept"), "yes");
}

// Threads on one store, and on another store of the same file, as another process would have.
TEST_F(DefaultsTest, WritesFromManyThreadsOnTwoStoresAllReachTheFile)
{
    Defaults first(file);
    Defaults second(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&d = t % 2 ? second : first, t] {
            for (int i = 0; i < 25; ++i)
                d.setInteger("t" + std::to_string(t) + "-" + std::to_string(i), t * 100 + i);
        });
    for (auto& t : threads)
        t.join();
    Defaults reopened(file);
    EXPECT_EQ(reopened.keys().size(), 200u);
    EXPECT_EQ(reopened.integer("t7-24"), 724);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});
}

// Two stores on one file, as two runs of an app on one settings folder: each change lands on what the other wrote
// meanwhile, and a key removed by one is not brought back by the other.
TEST_F(DefaultsTest, TwoStoresOnOneFileKeepEachOthersChanges)
{
    dir.write("defaults.json", R"({"model": "NIMO", "name": "NIMO_A1B2", "nimo": "NIMO_A1B2"})");
    Defaults first(file);
    Defaults second(file);
    second.setString("model", "AR99");
    second.remove("nimo");
    first.setString("url", "rtmp://host/live");
    first.remove("never-set");
    second.setInteger("count", 2);
    EXPECT_TRUE(first.lastWriteSucceeded());
    EXPECT_TRUE(second.lastWriteSucceeded());
    EXPECT_EQ(dir.read("defaults.json"), "{\n"
                                         "  \"count\": 2,\n"
                                         "  \"model\": \"AR99\",\n"
                                         "  \"name\": \"NIMO_A1B2\",\n"
                                         "  \"url\": \"rtmp://host/live\"\n"
                                         "}\n");
    // A store reads what the file held at its last write.
    EXPECT_EQ(first.string("model"), "AR99");
    EXPECT_FALSE(first.contains("nimo"));
}

// An update decides on what the file holds now, written by another store meanwhile, and lands whole or not at all.
TEST_F(DefaultsTest, AnUpdateSeesTheFileAsItIsAndLandsWhole)
{
    Defaults first(file);
    Defaults second(file);
    second.setString("name", "AR99");
    first.update([](const json& values) {
        return Defaults::Changes{{"seen", values.value("name", "none")}, {"gone", std::nullopt}};
    });
    EXPECT_EQ(Defaults(file).string("seen"), "AR99");

    LogCapture log;
    first.update([](const json&) {
        return Defaults::Changes{{"ok", 1}, {"bad", std::string("\xff", 1)}, {"name", std::nullopt}};
    });
    EXPECT_EQ(log.count("not stored"), 1u);
    Defaults reopened(file);
    EXPECT_FALSE(reopened.contains("ok"));
    EXPECT_EQ(reopened.string("name"), "AR99");
}

// Another run holds the folder's lock and does not let go (stopped mid-write, or hung): a write and an opening each go
// on without it after a bounded wait, saying so once. The lock is a real one between two open files, so this waits
// on the real clock, for that bound.
TEST_F(DefaultsTest, AFolderHeldByAnotherRunStallsAWriteOrAnOpeningOnlyForAWhile)
{
    Defaults first(file);
    first.setString("kept", "yes");
    // Another run's write in flight: its temporary file is not a crash's leftover.
    dir.write("defaults.json.tmp-999999999-0", "{\"kept\": \"yes\", \"half");
    const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Past this the wait had no end: the holder lets go, so that the test ends either way.
    const auto endsSoon = [&](std::future<void>& done) {
        const bool ended = done.wait_for(10s) == std::future_status::ready;
        if (!ended)
            ::flock(held, LOCK_UN);
        done.wait();
        return ended;
    };

    LogCapture log;
    auto write = std::async(std::launch::async, [&] { first.setString("name", "AR99"); });
    EXPECT_TRUE(endsSoon(write));
    EXPECT_TRUE(first.lastWriteSucceeded());
    EXPECT_EQ(json::parse(dir.read("defaults.json")), (json{{"kept", "yes"}, {"name", "AR99"}}));
    EXPECT_EQ(log.count("is held by another run"), 1u);

    std::unique_ptr<Defaults> second;
    auto open = std::async(std::launch::async, [&] { second = std::make_unique<Defaults>(file); });
    EXPECT_TRUE(endsSoon(open));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->string("name"), "AR99");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"defaults.json", "defaults.json.tmp-999999999-0"}));
    EXPECT_EQ(log.count("is held by another run"), 2u);
    ::close(held);
}

struct CorruptCase {
    const char* name;
    std::string content;
};

class DefaultsCorruptTest : public DefaultsTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(DefaultsCorruptTest, UnreadableFileIsKeptAsideAndStoreStartsEmpty)
{
    dir.write("defaults.json", GetParam().content);
    LogCapture log;
    Defaults d(file);
    EXPECT_TRUE(d.keys().empty());
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json.corrupt-1"});
    EXPECT_EQ(dir.read("defaults.json.corrupt-1"), GetParam().content);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::error);
    EXPECT_NE(log.entries()[0].message.find("defaults.json.corrupt-1"), std::string::npos);

    d.setBool("fresh", true);
    EXPECT_EQ(Defaults(file).boolValue("fresh"), true);
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultsCorruptTest,
                         ::testing::Values(CorruptCase{"Truncated", "{\"a\": [1, 2"}, CorruptCase{"Empty", ""},
                                           CorruptCase{"NotAnObject", "[1, 2, 3]"},
                                           CorruptCase{"Binary", std::string("\x00\x01\xff{", 4)},
                                           CorruptCase{"NestedTooDeeply", test::deeplyNestedText(100000)},
                                           CorruptCase{"OneLevelTooDeep", test::deeplyNestedText(65)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsTest, NestingUpToTheLimitLoadsAndDeeperValuesAreNotStored)
{
    dir.write("defaults.json", test::deeplyNestedText(64));
    {
        Defaults d(file);
        ASSERT_TRUE(d.list("k"));
        d.setBool("other", true);
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});

    Defaults d(file);
    LogCapture log;
    d.setList("deep", test::deeplyNested(100000));
    d.setDictionary("deeper", test::deeplyNested(100000, json::object()));
    EXPECT_EQ(log.count("nests deeper than 64 levels; not stored"), 2u);
    EXPECT_FALSE(d.contains("deep"));
    d.setString("after", "ok");
    EXPECT_EQ(Defaults(file).string("after"), "ok");
    EXPECT_TRUE(Defaults(file).list("k"));
}

TEST_F(DefaultsTest, FileThatCannotBeReadIsLeftAloneAndWritesFailUntilItCanBe)
{
    // A folder stands for any file that cannot be opened: unlike mode 000 it stops root too.
    std::filesystem::create_directory(file);
    LogCapture log;
    Defaults d(file);
    EXPECT_TRUE(d.keys().empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::error);
    EXPECT_EQ(log.entries()[0].message,
              "Defaults file " + file.string() + " cannot be read (Is a directory); left in place, starting empty");
    EXPECT_EQ(d.openingProblem(),
              "Defaults file " + file.string() + " cannot be read (Is a directory); left in place, starting empty");

    log.clear();
    d.setInteger("old", 5);
    EXPECT_FALSE(d.lastWriteSucceeded());
    d.remove("gone");
    EXPECT_FALSE(d.lastWriteSucceeded());
    EXPECT_EQ(log.count("the change is kept in memory and the file is left alone"), 2u);
    EXPECT_EQ(d.integer("old"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});

    // Readable again: its settings survive, under the changes made meanwhile.
    std::filesystem::remove(file);
    dir.write("defaults.json", R"({"old": 1, "gone": 2, "kept": "yes"})");
    d.setBool("new", true);
    EXPECT_TRUE(d.lastWriteSucceeded());
    Defaults reopened(file);
    EXPECT_EQ(reopened.integer("old"), 5);
    EXPECT_EQ(reopened.string("kept"), "yes");
    EXPECT_EQ(reopened.boolValue("new"), true);
    EXPECT_FALSE(reopened.contains("gone"));
}

TEST_F(DefaultsTest, FileWithoutReadPermissionIsNotTakenForACorruptOne)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files of mode 000";
    dir.write("defaults.json", R"({"kept": "yes"})");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    {
        LogCapture log;
        Defaults d(file);
        EXPECT_TRUE(log.contains("cannot be read (Permission denied); left in place"));
        d.setString("kept", "no");
        EXPECT_FALSE(d.lastWriteSucceeded());
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Defaults(file).string("kept"), "yes");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"defaults.json"});
}

TEST_F(DefaultsTest, SecondCorruptFileGetsTheNextName)
{
    dir.write("defaults.json", "not json");
    dir.write("defaults.json.corrupt-1", "older");
    LogCapture log;
    Defaults d(file);
    EXPECT_EQ(dir.read("defaults.json.corrupt-1"), "older");
    EXPECT_EQ(dir.read("defaults.json.corrupt-2"), "not json");
    // What a host shows the user: where the old file went.
    EXPECT_EQ(d.openingProblem(), "Defaults file " + file.string() + " is not valid JSON; kept as " + file.string() +
                                      ".corrupt-2, starting empty");
    // A store opened on the fresh file that replaced it has nothing to report.
    d.setBool("fresh", true);
    EXPECT_EQ(Defaults(file).openingProblem(), std::nullopt);
}

TEST_F(DefaultsTest, MissingFolderIsCreated)
{
    Defaults d(dir / "a" / "b" / "store.json");
    d.setInteger("x", 1);
    EXPECT_EQ(Defaults(dir / "a" / "b" / "store.json").integer("x"), 1);
}

TEST(DefaultsStandard, LivesUnderTheConfigFolderAndResets)
{
    test::TempPathsRoot root;
    auto& d = Defaults::standard();
    EXPECT_EQ(d.file(), Paths::config() / "defaults.json");
    EXPECT_EQ(&d, &Defaults::standard());
    d.setString("k", "v");
    EXPECT_TRUE(std::filesystem::exists(root.path() / "config" / "VorlenBluetoothSDK" / "defaults.json"));

    Defaults::resetStandard();
    EXPECT_EQ(Defaults::standard().string("k"), "v"); // reopened from the file
}

} // namespace
