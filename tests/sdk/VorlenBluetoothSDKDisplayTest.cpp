/*
 * Runs the kit's display, dashboard and gallery server operations against a fake driver held by
 * the device manager. An operation can be observed in three places: the keys it writes to the
 * bluetooth category, the calls that reach the driver, and the completion it delivers through the
 * loop. Work starts and finishes in loop turns, so each test polls or advances the loop before it
 * looks at results.
 */
#include "VorlenBluetoothSDKFixture.hpp"

#include "manager/FakeDriver.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <exception>

using namespace vorlen;
using namespace vorlen::testing;
using nlohmann::json;

namespace {

// Display operations against a fake driver; the store's own listener shows which keys were written, in order.
class Display : public FacadeTest {
protected:
    Display()
    {
        // The kit is made before the listener is attached, so writes made while it starts up do
        // not appear in the recorded list.
        makeKit();
        driver = std::make_shared<FakeDriver>();
        DeviceManager::shared()->setSgc(driver);
        listener = store().store().addListener([this](const std::string& category, const json& values) {
            // The listener hears every category, and its name is normalized before the comparison;
            // writes outside bluetooth are left out of the list.
            if (ObservableStore::normalizeCategory(category) == "bluetooth")
                for (const auto& [key, value] : values.items())
                    written.push_back(key + "=" + value.dump());
        });
    }
    // The listener captures this object, while the base destructor still runs the loop for 30 s.
    // Removing it here keeps later store writes from reaching a list that is already destroyed.
    ~Display() override { store().store().removeListener(listener); }

    // Runs an operation whose completion carries no value and says whether it succeeded.
    template <typename Start> bool succeeds(Start start)
    {
        // Stays empty if the completion does not run within the one poll, and that counts as
        // failure. The completion refers to this local, so the helper suits operations that finish
        // in that poll.
        std::optional<bool> ok;
        start([&ok](std::exception_ptr e) { ok = !e; });
        loop.poll();
        return ok.value_or(false);
    }

    std::shared_ptr<FakeDriver> driver;
    std::string listener;
    std::vector<std::string> written;
};

} // namespace

TEST_F(Display, BrightnessWritesTheModeFirstAndOnlyWhenGiven)
{
    EXPECT_TRUE(succeeds([&](auto done) { sdk->setBrightness(30, std::nullopt, done); }));
    EXPECT_THAT(written, ::testing::ElementsAre("brightness=30"));
    written.clear();
    // With a mode given, two keys are written, and the mode comes before the level.
    EXPECT_TRUE(succeeds([&](auto done) { sdk->setBrightness(40, false, done); }));
    EXPECT_THAT(written, ::testing::ElementsAre("auto_brightness=false", "brightness=40"));
}

TEST_F(Display, ACallFromInsideTheLoopBeginsAndCompletesOnlyAfterItReturned)
{
    std::optional<bool> ok;
    // Both starting values are the opposite of what is expected, so the test fails if the posted
    // handler never runs.
    std::size_t sentInsideCall = 99;
    bool completedInsideCall = true;
    loop.runtime().post([&] {
        sdk->setHeadUpAngle(25, [&ok](std::exception_ptr e) { ok = !e; });
        sentInsideCall = driver->count("setHeadUpAngle");
        completedInsideCall = ok.has_value();
    });
    loop.poll();
    EXPECT_EQ(sentInsideCall, 0u);
    EXPECT_FALSE(completedInsideCall);
    EXPECT_EQ(ok, true);
    EXPECT_EQ(driver->count("setHeadUpAngle"), 1u);
}

TEST_F(Display, AnUnchangedSettingReachesTheGlassesOnce)
{
    // The second pass must succeed as well, although it adds no driver call.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(succeeds([&](auto done) { sdk->setHeadUpAngle(25, done); }));
    EXPECT_EQ(driver->count("setHeadUpAngle"), 1u);
}

TEST_F(Display, MenuItemsAndCalendarEventsAreStoredAsTheirDictionaries)
{
    // The extra values hold a title of their own, which collides with the item's title; the badge
    // has no rival and is carried over.
    DashboardMenuItem item{"Mail", "com.mail", json{{"title", "other"}, {"badge", 2}}};
    EXPECT_TRUE(succeeds([&](auto done) { sdk->setDashboardMenu({item}, done); }));
    EXPECT_EQ(store().get("bluetooth", "menu_apps"),
              json::array({{{"title", "Mail"}, {"packageName", "com.mail"}, {"badge", 2}}}))
        << "the item's own title wins";

    CalendarEvent event{"Stand-up", std::nullopt, "09:30", 1700000000.5};
    EXPECT_TRUE(succeeds([&](auto done) { sdk->setCalendarEvents({event}, done); }));
    const auto stored = store().get("bluetooth", "calendar_events");
    ASSERT_TRUE(stored && stored->is_array() && stored->size() == 1);
    // An absent location leaves the key out altogether instead of storing a null.
    EXPECT_FALSE((*stored)[0].contains("location"));
    EXPECT_EQ((*stored)[0]["title"], "Stand-up");
}

TEST_F(Display, ClearingWithoutGlassesSucceeds)
{
    DeviceManager::shared()->setSgc(nullptr);
    EXPECT_TRUE(succeeds([&](auto done) { sdk->clearDisplay(done); }));
}

TEST_F(Display, TheGalleryServerNeedsTheCameraGlassesAndTheirAnswer)
{
    std::optional<std::string> code;
    std::optional<std::string> message;
    // Turns the outcome into plain strings: "ok" on success, otherwise the error's code and
    // message. An empty code therefore means that no completion has come yet.
    const auto callback = [&](std::exception_ptr e, const SettingsAckEvent&) {
        code = "ok";
        try {
            if (e)
                std::rethrow_exception(e);
        } catch (const BluetoothSdkError& error) {
            code = error.code();
            message = error.message();
        }
    };
    sdk->setGalleryServerEnabled(true, callback);
    loop.poll();
    EXPECT_EQ(code, "unsupported_device");
    EXPECT_EQ(message, "This command requires Vorlen Live glasses.");

    auto live = std::make_shared<FakeLiveDriver>();
    DeviceManager::shared()->setSgc(live);
    // Clears the outcome of the first half, so that an empty code again means the request is
    // waiting.
    code.reset();
    sdk->setGalleryServerEnabled(true, callback);
    // 14.9 s leaves the request waiting, and 0.2 s more, 15.1 s in all, is past its deadline.
    loop.advance(std::chrono::milliseconds(14900));
    EXPECT_FALSE(code);
    EXPECT_TRUE(live->called("sendGalleryServerEnabled"));
    loop.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(code, "request_timeout");
    EXPECT_EQ(message, "set gallery_server timed out waiting for glasses response.");
}

// A result without a default value takes its own completion path; the caller's cancellation still reaches it.
TEST_F(Display, ACancelledCallerOfTheGalleryServerEndsAtOnce)
{
    DeviceManager::shared()->setSgc(std::make_shared<FakeLiveDriver>());
    std::optional<std::string> code;
    auto body = [&]() -> awaitable<void> {
        try {
            co_await sdk->setGalleryServerEnabled(true, asio::use_awaitable);
            code = "ok";
        } catch (const BluetoothSdkError& e) {
            code = e.code();
        }
    };
    asio::cancellation_signal signal;
    // The slot is bound to the completion token of the whole coroutine, so a signal emitted here
    // travels down to the operation it is awaiting.
    asio::co_spawn(loop.io(), body(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.poll();
    ASSERT_FALSE(code);
    signal.emit(asio::cancellation_type::terminal);
    // Only 100 ms pass, far less than the 15 s time-out, so the code below has to come from the
    // cancellation.
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(code, "request_cancelled");
    // Had the cancellation been lost, the call would end by its time-out: let it, while the signal, the body and
    // the outcome still exist.
    loop.advance(std::chrono::seconds(16));
}
