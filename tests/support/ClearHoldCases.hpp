#pragma once

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

// The cases of the display clear a Disconnect or an Unpair sends before the glasses' link goes, which every model
// with a display meets alike. A model's test gives its own glasses for them, a type made afresh for each case from
// the arguments given, which offers:
//   TestLoop& loop()                  the kit's loop on virtual time
//   bool connect()                    connected through the device manager, the connection's notice and clear over
//   bool show()                       "Hello from Vorlen Bluetooth SDK" sent and shown on the glasses
//   void forgetReceived()             the glasses forget what they received so far
//   bool linked()                     the link the clear goes over is up
//   bool anyLinked()                  any link of the glasses is up (both arms of a pair)
//   void stopAnswering()              the glasses take none of the clear's writes, or answer none
//   void goAway()                     the glasses go away, their link dropped
//   std::size_t logged(line)          how often the line was logged
//   void clearLog()
namespace vorlen::testing {

// Disconnect and Unpair as the host asks for them.
struct HostEnd {
    const char* name;
    bool unpair;
    void (*end)(DeviceManager&);
};
inline const HostEnd hostEnds[] = {
    {"disconnect", false, [](DeviceManager& m) { m.disconnect(); }},
    {"unpair", true, [](DeviceManager& m) { Runtime::shared().spawn(m.unpair(), "unpair"); }},
};

// A Disconnect and an Unpair, each with text shown, leave the glasses' links down 3 s later without the line of a
// clear that did not go out in time; `check(end, glasses)` looks at the clear the glasses received. The kit says the
// glasses are disconnected once, when the clear has reached them: the check holds from that line on.
template <typename Glasses, typename Check>
void expectDisconnectAndUnpairClearBeforeTheLinkGoes(const std::string& timedOutLine, Check check)
{
    using namespace std::chrono_literals;
    const std::string disconnectedLine = "MAN: Device disconnected";
    for (const auto& end : hostEnds) {
        SCOPED_TRACE(end.name);
        auto glasses = std::make_unique<Glasses>();
        ASSERT_TRUE(glasses->connect());
        ASSERT_TRUE(glasses->show());
        glasses->clearLog();
        glasses->forgetReceived();
        end.end(*DeviceManager::shared());
        ASSERT_TRUE(glasses->loop().advanceUntil([&] { return glasses->logged(disconnectedLine) > 0; }, 3s));
        {
            SCOPED_TRACE("as the kit says the glasses are disconnected");
            check(end, *glasses);
        }
        glasses->loop().advance(3s);
        EXPECT_FALSE(glasses->anyLinked());
        EXPECT_EQ(glasses->logged(timedOutLine), 0u);
        EXPECT_EQ(glasses->logged(disconnectedLine), 1u);
        check(end, *glasses);
    }
}

// Glasses that stop answering hold a Disconnect no longer than its bound, `timedOutLine` logged once; glasses that go
// away meanwhile end it at once. Either way the kit says once that they are disconnected, as the link goes.
template <typename Glasses, typename... Args>
void expectADisconnectWaitsForTheClearOnlyWithinItsBound(const std::string& timedOutLine, const Args&... args)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool goneAfter100ms;
        Clock::duration linkEndsBy;
        bool logged;
    };
    const Case cases[] = {
        {"glasses stopped answering", false, 1s + 20ms, true},
        {"glasses gone meanwhile", true, 120ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto glasses = std::make_unique<Glasses>(args...);
        ASSERT_TRUE(glasses->connect());
        glasses->stopAnswering();
        glasses->clearLog();
        const auto start = Clock::now();
        DeviceManager::shared()->disconnect();
        // Held while the clear may still go out.
        glasses->loop().advance(50ms);
        EXPECT_TRUE(glasses->linked());
        if (c.goneAfter100ms) {
            glasses->loop().advance(50ms);
            glasses->goAway();
        }
        EXPECT_TRUE(glasses->loop().advanceUntil([&] { return !glasses->linked(); }, 5s));
        EXPECT_LE(Clock::now() - start, c.linkEndsBy);
        EXPECT_FALSE(glasses->anyLinked());
        EXPECT_EQ(glasses->logged(timedOutLine), c.logged ? 1u : 0u);
        // The kit says they are disconnected as the hold lets the link go, not at some later look.
        glasses->loop().poll();
        EXPECT_EQ(glasses->logged("MAN: Device disconnected"), 1u);
        glasses->loop().advance(5s);
        EXPECT_FALSE(glasses->anyLinked());
        EXPECT_EQ(glasses->logged("MAN: Device disconnected"), 1u);
    }
}

} // namespace vorlen::testing
