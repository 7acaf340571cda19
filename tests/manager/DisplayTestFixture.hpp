#pragma once

#include "DisplayTestDriver.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/display/DisplayViews.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen::displaytest {

// 3 March 2026, 14:07:30 in Berlin.
inline constexpr std::int64_t marchThirdAfternoon = 1772543250000;

// The display component on a fully booted recording driver, head down, contextual dashboard on, screen
// enabled, the clock fixed at 14:07 on 3 March in Berlin and the battery at 85 per cent.
struct DisplayFixture : ::testing::Test {
    DisplayFixture()
    {
        setFullyBooted(true);
        setBattery(85);
    }
    ~DisplayFixture() override { views->detach(); }

    static void setFullyBooted(bool booted) { DeviceStore::shared().set("glasses", "fullyBooted", booted); }
    static void setBattery(std::int64_t level) { DeviceStore::shared().set("glasses", "batteryLevel", level); }

    // Runs the awaitable made by `make` to its end on virtual time.
    void await(const std::function<awaitable<void>()>& make)
    {
        bool done = false;
        auto body = [&]() -> awaitable<void> {
            co_await make();
            done = true;
        };
        loop.runtime().spawn(body());
        ASSERT_TRUE(loop.advanceUntil([&] { return done; }, std::chrono::seconds(60)));
    }

    // Lets every started task run, with time for delayed driver calls.
    void settle() { loop.advance(std::chrono::seconds(5)); }

    void render()
    {
        await([this] { return views->renderCurrentState(); });
    }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<RecordingDisplayDriver> driver = std::make_shared<RecordingDisplayDriver>();
    std::shared_ptr<SGCManager> current = driver;
    bool headUp = false;
    bool contextualDashboard = true;
    bool screenDisabled = false;
    std::int64_t now = marchThirdAfternoon;
    std::shared_ptr<DisplayViews> views = DisplayViews::create(DisplayEnvironment{
        [this] { return current; },
        [this] { return headUp; },
        [this] { return contextualDashboard; },
        [this] { return screenDisabled; },
        DisplayTimeSource{[this] { return now; }, "Europe/Berlin", "en_US"},
    });
};

} // namespace vorlen::displaytest
