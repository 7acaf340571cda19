/*
 * Exercises the shared device manager against the fixture's store, event loop, log capture and
 * bridge. The property tests write raw JSON into the store and read it back through the manager's
 * typed getters, so they cover the conversion and the fallback for each kind of value. The
 * remaining tests cover its lifetime: creation from two threads, work that waits for the main
 * loop, driver changes from a wrong thread, and a reset requested while the manager is in the
 * middle of a call.
 */
#include "ManagerTestFixture.hpp"

#include "vorlen/manager/Simulated.hpp"

#include <nlohmann/json.hpp>

#include <thread>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// ---- construction and store-backed properties

using DeviceManagerConstruction = ManagerTest;

TEST_F(DeviceManagerConstruction, OneInstanceForConcurrentFirstUse)
{
    // Each thread writes only its own pointer and both are joined before the comparison, so the
    // test itself adds no race. The log count shows that construction ran once, which equal
    // pointers alone would not prove.
    std::shared_ptr<DeviceManager> a, b;
    std::thread t1([&] { a = DeviceManager::shared(); });
    std::thread t2([&] { b = DeviceManager::shared(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(DeviceManager::getInstance(), a);
    EXPECT_EQ(logs.count("MAN: init()"), 1u);
}

TEST_F(DeviceManagerConstruction, StartsWithNothingConnectedAndTouchesNoKey)
{
    // The snapshot has to be taken before manager() builds the instance, otherwise keys written
    // during construction would appear on both sides of the last comparison.
    auto before = store().store().getCategory("glasses").dump() + store().store().getCategory("bluetooth").dump();
    auto& m = manager();
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_EQ(m.viewStates().size(), 4u);
    EXPECT_EQ(m.sceneStates().size(), 2u);
    EXPECT_FALSE(m.micAudio().reinitTimerRunning()) << "the timer starts from the main loop";
    loop.poll();
    EXPECT_TRUE(m.micAudio().reinitTimerRunning());
    EXPECT_THAT(logLines(), ElementsAre("MAN: init()", "LC3 converter initialized for unified audio encoding"));
    EXPECT_EQ(store().store().getCategory("glasses").dump() + store().store().getCategory("bluetooth").dump(), before);
}

TEST_F(DeviceManagerConstruction, IntegerPropertiesConvertNumbersOnly)
{
    auto& m = manager();
    struct Case {
        std::optional<nlohmann::json> stored;
        std::int64_t brightness;
    };
    // Fractions are cut, not rounded (72.9 gives 72), while a missing key and the string "72" both
    // give the default 50.
    for (const auto& c : {Case{std::nullopt, 50}, Case{72.9, 72}, Case{72, 72}, Case{"72", 50}}) {
        if (c.stored)
            store().set("bluetooth", "brightness", *c.stored);
        else
            store().remove("bluetooth", "brightness");
        EXPECT_EQ(m.brightness(), c.brightness);
    }
    store().remove("bluetooth", "head_up_angle");
    EXPECT_EQ(m.headUpAngle(), 30);
}

TEST_F(DeviceManagerConstruction, FlagPropertiesFallBackToTheirDefaults)
{
    auto& m = manager();
    // The text "yes" is no boolean, so each getter answers with its own default: true for the
    // first four keys, false for the last three.
    for (const char* key : {"auto_brightness", "sensing_enabled", "contextual_dashboard", "shouldSendBootingMessage",
                            "should_send_pcm", "screen_disabled", "searching"})
        store().set("bluetooth", key, "yes");
    EXPECT_TRUE(m.autoBrightness());
    EXPECT_TRUE(m.sensingEnabled());
    EXPECT_TRUE(m.contextualDashboard());
    EXPECT_TRUE(m.shouldSendBootingMessage());
    EXPECT_FALSE(m.shouldSendPcm());
    EXPECT_FALSE(m.screenDisabled());
    EXPECT_FALSE(m.searching());

    // One entry of the wrong type discards the whole list: ["phone", 3] gives the default ranking,
    // not a shortened ["phone"].
    store().set("bluetooth", "micRanking", nlohmann::json::array({"phone", 3}));
    EXPECT_THAT(m.micRanking(), ElementsAre("glasses", "phone", "bluetooth", "bluetoothClassic"));
    store().set("bluetooth", "micRanking", nlohmann::json::array({"phone"}));
    EXPECT_THAT(m.micRanking(), ElementsAre("phone"));
    store().set("bluetooth", "searchResults", nlohmann::json::array({1}));
    EXPECT_EQ(m.searchResults(), nlohmann::json::array());
}

TEST_F(DeviceManagerConstruction, WritingAPropertyRunsTheKeySideEffectOnlyOnChange)
{
    auto& m = manager();
    m.setDefaultWearable("Even Realities G2");
    // The second write stores an equal value and must not save again, hence the single entry
    // below.
    m.setDefaultWearable("Even Realities G2");
    EXPECT_THAT(savedSettings(), ElementsAre("default_wearable=\"Even Realities G2\""));
    EXPECT_EQ(m.sgc(), nullptr) << "only the simulated glasses' name creates a driver";
}

// The manager's driver slot belongs to the main loop: a connection change from another thread stops a debug build.
TEST_F(DeviceManagerConstruction, DriverChangesOffTheMainLoopAbort)
{
    // The threadsafe style runs the test anew in a child process instead of only forking, which
    // matters here because the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto manager = DeviceManager::shared();
    const auto offMain = [](const std::function<void()>& work) { std::thread(work).join(); };
    EXPECT_DEATH(offMain([&] { manager->initSGC("Simulated Glasses"); }), "DeviceManager::initSGC used off the main");
    EXPECT_DEATH(offMain([&] { manager->disconnect(); }), "DeviceManager::disconnect used off the main");
    EXPECT_DEATH(offMain([&] { manager->handleDeviceDisconnected(); }), "DeviceManager::handleDeviceDisconnected used");
}

} // namespace

using Reentrancy = ManagerTest;

// A reset asked for from inside a callback the manager sends lets the manager finish that call with its parts.
TEST_F(Reentrancy, ResetInsideACallbackRetiresTheManagerAfterItsCall)
{
    auto old = DeviceManager::shared();
    bool reset = false;
    bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
        // The flag is set before the reset, so log events sent while resetting cannot start a
        // second one.
        if (!reset && name == "log" && body.value("message", "").rfind("MAN: Interruption: ", 0) == 0) {
            reset = true;
            DeviceManager::resetShared();
        }
    });
    old->onInterruption(true);
    ASSERT_TRUE(reset);
    // The old instance keeps its parts until the loop runs, because onInterruption() was still
    // using them when the reset came. The local shared_ptr keeps the object itself alive for these
    // checks.
    EXPECT_NE(old->micSelector(), nullptr) << "retired inside its own call";
    EXPECT_NE(DeviceManager::shared(), old);
    loop.poll();
    EXPECT_EQ(old->micSelector(), nullptr);
}
