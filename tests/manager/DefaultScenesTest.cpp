/*
 * Checks how a driver's default frame handling turns a whole scene frame into single calls for
 * removing, drawing text and drawing bitmaps. Each test builds a frame, runs it to its end through
 * the fixture's `apply`, and compares the recorded call strings, which carry the position, size,
 * border, radius and app identifier. Since the strings are compared in order, they also pin the
 * sequence: the replay hook, early removals, drawing, late removals. The last test uses a driver
 * without its own element calls to show what is left when the defaults are kept.
 */
#include "DisplayTestDriver.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vorlen {
namespace {

using displaytest::ElementRecordingDriver;
using displaytest::RecordingDisplayDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every element gets the same geometry, which is why the expected strings all read "1,2 30x40".
// Border, radius, text and data are left at their defaults for the test to fill in.
SceneElement element(std::string id, std::string type, std::string change = "created")
{
    SceneElement e;
    e.id = std::move(id);
    e.type = std::move(type);
    e.x = 1;
    e.y = 2;
    e.w = 30;
    e.h = 40;
    e.change = std::move(change);
    return e;
}

struct DefaultScenesFixture : ::testing::Test {
    // Runs one frame to its end before returning. The coroutine refers to `frame`, `done` and the
    // lambda on this stack frame, so returning earlier would leave it with dangling references.
    void apply(SGCManager& driver, SceneFrame frame)
    {
        bool done = false;
        auto body = [&]() -> awaitable<void> {
            co_await driver.applySceneFrame(std::move(frame));
            done = true;
        };
        loop.runtime().spawn(body());
        // The limit is loop time, so a frame that never ends fails the test instead of hanging it.
        ASSERT_TRUE(loop.advanceUntil([&] { return done; }, std::chrono::seconds(10)));
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    ElementRecordingDriver driver;
};

TEST_F(DefaultScenesFixture, RemovalsOfRedrawnElementsComeFirstAndTheOthersLast)
{
    // "b" is both removed and drawn, so its removal has to come before its drawing or it would
    // wipe out the new content. "a" is not drawn again and goes last.
    SceneFrame frame{"app", 3, false, {element("b", "text"), element("c", "text")}, {"a", "b"}};
    frame.elements[0].text = "B";
    frame.elements[1].text = "C";
    apply(driver, frame);
    EXPECT_THAT(driver.calls, ElementsAre("remove:b @app", "drawText:b 'B' 1,2 30x40 b0 r0 @app",
                                          "drawText:c 'C' 1,2 30x40 b0 r0 @app", "remove:a @app"));

    driver.calls.clear();
    // A replay puts its hook in front and leaves the rest of the order as it was.
    frame.replay = true;
    apply(driver, frame);
    EXPECT_THAT(driver.calls, ElementsAre("replay:app", "remove:b @app", "drawText:b 'B' 1,2 30x40 b0 r0 @app",
                                          "drawText:c 'C' 1,2 30x40 b0 r0 @app", "remove:a @app"));
}

TEST_F(DefaultScenesFixture, UnchangedElementsAreSkippedUnlessReplayed)
{
    // The driver does not check that a removed element is marked as changed: "u" is in both places
    // and ends up removed.
    SceneFrame frame{"app", 0, false, {element("u", "rect", "unchanged"), element("v", "rect", "moved")}, {"u"}};
    apply(driver, frame);
    // "u" is removed early and not drawn again; any other mark than "unchanged" draws.
    EXPECT_THAT(driver.calls, ElementsAre("remove:u @app", "drawText:v '' 1,2 30x40 b1 r0 @app"));

    driver.calls.clear();
    // On a replay the "unchanged" mark no longer counts, so "u" is drawn along with "v".
    frame.replay = true;
    frame.removed.clear();
    apply(driver, frame);
    EXPECT_THAT(driver.calls,
                ElementsAre("replay:app", "drawText:u '' 1,2 30x40 b1 r0 @app", "drawText:v '' 1,2 30x40 b1 r0 @app"));
}

TEST_F(DefaultScenesFixture, ElementKindsBecomeTheirCalls)
{
    struct Case {
        std::string name;
        SceneElement element;
        std::vector<std::string> calls;
        bool logsUnknown;
    };
    // A rect is drawn as a text box with empty text, even when it carries text. Borders below 1
    // are raised to 1, so 0 and -2 both give b1, while 3 stays b3.
    auto rect = [](std::int32_t border, std::optional<std::string> text) {
        auto e = element("r", "rect");
        e.border = border;
        e.radius = 5;
        e.text = std::move(text);
        return e;
    };
    // Text keeps a border of 0, unlike a rect, and a missing text becomes an empty string.
    auto text = [](std::int32_t border, std::optional<std::string> value) {
        auto e = element("t", "text");
        e.border = border;
        e.text = std::move(value);
        return e;
    };
    // An image without data makes no call and logs nothing, which sets it apart from an unknown
    // kind.
    auto image = [](std::optional<std::string> data) {
        auto e = element("i", "image");
        e.data = std::move(data);
        return e;
    };
    const Case cases[] = {
        {"rect border 0 draws width 1", rect(0, std::nullopt), {"drawText:r '' 1,2 30x40 b1 r5 @app"}, false},
        {"rect negative border draws width 1", rect(-2, "ignored"), {"drawText:r '' 1,2 30x40 b1 r5 @app"}, false},
        {"rect border 3 stays", rect(3, std::nullopt), {"drawText:r '' 1,2 30x40 b3 r5 @app"}, false},
        {"text border 0 stays 0", text(0, "Hi"), {"drawText:t 'Hi' 1,2 30x40 b0 r0 @app"}, false},
        {"text without text is empty", text(2, std::nullopt), {"drawText:t '' 1,2 30x40 b2 r0 @app"}, false},
        {"image with data", image("AAAA"), {"drawBitmap:i AAAA 1,2 30x40 @app"}, false},
        {"image without data is skipped silently", image(std::nullopt), {}, false},
        {"capital Text is unknown", element("x", "Text"), {}, true},
        {"other kinds are unknown", element("x", "circle"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.calls.clear();
        // Calls and logs are cleared for each case because the driver and the capture are shared
        // by the whole table.
        logs.clear();
        apply(driver, SceneFrame{"app", 0, false, {c.element}, {}});
        EXPECT_EQ(driver.calls, c.calls);
        // Kinds are compared case-sensitively, so "Text" lands here. The count pins one log line
        // for the element, not merely that there is one.
        EXPECT_EQ(logs.count("SGC: applySceneFrame: unknown element type " + c.element.type), c.logsUnknown ? 1u : 0u);
    }
}

TEST_F(DefaultScenesFixture, AFailedImageDoesNotStopTheFrame)
{
    // The driver now reports the bitmap as not shown; the text after it must still be drawn.
    driver.bitmapShown = false;
    auto img = element("i", "image");
    img.data = "AA";
    auto txt = element("t", "text");
    txt.text = "after";
    apply(driver, SceneFrame{"app", 0, false, {img, txt}, {}});
    EXPECT_THAT(driver.calls, ElementsAre("drawBitmap:i AA 1,2 30x40 @app", "drawText:t 'after' 1,2 30x40 b0 r0 @app"));
}

TEST_F(DefaultScenesFixture, EmptyFrameMakesNoCallButTheReplayHook)
{
    apply(driver, SceneFrame{"app", 0, false, {}, {}});
    EXPECT_THAT(driver.calls, IsEmpty());
    // Even with no elements a replay calls its hook; without the replay flag, the empty frame
    // above makes no call.
    apply(driver, SceneFrame{"", 0, true, {}, {}});
    // The empty app identifier is passed as it is, not as an absent one.
    EXPECT_THAT(driver.calls, ElementsAre("replay:"));
    driver.calls.clear();
    apply(driver, SceneFrame{"", 0, false, {}, {"gone"}});
    EXPECT_THAT(driver.calls, ElementsAre("remove:gone @"));
}

TEST_F(DefaultScenesFixture, DuplicatesAreNotMerged)
{
    auto a = element("a", "rect");
    // An element listed twice is drawn twice and an identifier listed twice is removed twice: the
    // frame is carried out as given.
    apply(driver, SceneFrame{"app", 0, false, {a, a}, {"z", "z"}});
    EXPECT_THAT(driver.calls, ElementsAre("drawText:a '' 1,2 30x40 b1 r0 @app", "drawText:a '' 1,2 30x40 b1 r0 @app",
                                          "remove:z @app", "remove:z @app"));
}

TEST_F(DefaultScenesFixture, CallsAreStrictlySequential)
{
    // The delay makes each draw take time. If the calls were started together, both "drawText"
    // entries would come before the first "drawText done".
    driver.delays["drawText"] = std::chrono::milliseconds(50);
    auto a = element("a", "rect");
    auto b = element("b", "rect");
    apply(driver, SceneFrame{"app", 0, false, {a, b}, {"old"}});
    EXPECT_THAT(driver.calls, ElementsAre("drawText:a '' 1,2 30x40 b1 r0 @app", "drawText done",
                                          "drawText:b '' 1,2 30x40 b1 r0 @app", "drawText done", "remove:old @app"));
}

TEST_F(DefaultScenesFixture, ClearSceneElementsRemovesEachWithoutLayout)
{
    bool done = false;
    // Named lists: a braced list inside co_await trips the compiler.
    const std::vector<std::string> two{"x", "y"};
    auto body = [&]() -> awaitable<void> {
        // There is no frame here and so no app identifier, which shows as "@nil", unlike the bare
        // "@" of an empty one.
        co_await driver.clearSceneElements(two);
        // An empty list makes no call.
        co_await driver.clearSceneElements(std::vector<std::string>());
        done = true;
    };
    loop.runtime().spawn(body());
    ASSERT_TRUE(loop.advanceUntil([&] { return done; }, std::chrono::seconds(1)));
    EXPECT_THAT(driver.calls, ElementsAre("remove:x @nil", "remove:y @nil"));
}

// The simulated, G1, camera and AR99 glasses keep every element-level default: only images reach them.
TEST_F(DefaultScenesFixture, ADriverWithOnlyDisplayBitmapSeesOnlyTheImage)
{
    RecordingDisplayDriver plain(std::string(DeviceTypes::SIMULATED));
    // The frame is recorded and then handed to the default handling, so the list holds the frame
    // itself and whatever the defaults made of it.
    plain.drawFramesByDefault = true;
    plain.positionedTextByDefault = true;
    auto txt = element("t", "text");
    txt.text = "hello";
    auto img = element("i", "image");
    img.data = "QUJD";
    // The text, the rect and the removal of "t" leave no trace; the image arrives as a plain
    // bitmap call with its position and size.
    apply(plain, SceneFrame{"app", 0, true, {txt, element("r", "rect"), img}, {"t"}});
    EXPECT_THAT(plain.calls, ElementsAre("applySceneFrame:app replay", "bitmap:QUJD 1,2 30x40"));
}

} // namespace
} // namespace vorlen
