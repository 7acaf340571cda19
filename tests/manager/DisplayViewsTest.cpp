/*
 * Drives DisplayViews through its public calls and compares the lines the recording driver
 * receives. In viewStates, index 0 is the main view and 1 the dashboard; sceneStates holds the
 * remembered scenes under the same two indexes. Tests change fixture fields such as headUp,
 * current or now, which the component reads through callbacks, and then render or settle. Work
 * started by sendCurrentState or displayText reaches the driver only once the loop runs, so checks
 * made before that expect no calls.
 */
#include "DisplayTestFixture.hpp"

#include "vorlen/manager/display/DisplayScenes.hpp"

#include <nlohmann/json.hpp>

#include <thread>

namespace vorlen {
namespace {

using displaytest::DisplayFixture;
using displaytest::RecordingDisplayDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stored with its placeholders and resolved when drawn: at the fixture's time and battery level it
// reads "02:07 03/03 85%".
constexpr const char* header = "$TIME12$ $DATE$ $GBATT$";

// The title and the top and bottom texts are a single space and data is absent, so a case sets
// only the fields it is about.
ViewState layout(std::string type)
{
    return ViewState(" ", " ", " ", std::move(type), "", std::nullopt, std::nullopt);
}

nlohmann::json sceneOf(const std::string& appId, std::initializer_list<const char*> ids)
{
    nlohmann::json elements = nlohmann::json::array();
    for (const auto* id : ids) {
        elements.push_back({{"id", id}, {"type", "text"}, {"text", id}, {"box", nlohmann::json::object()}});
    }
    return {{"appId", appId}, {"elements", elements}};
}

using DisplayViewsTest = DisplayFixture;

TEST_F(DisplayViewsTest, StartsWithAnEmptyMainViewAndTheStatusHeaderOnTheDashboard)
{
    ASSERT_EQ(views->viewStates().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& view = views->viewStates()[i];
        EXPECT_EQ(view.layoutType, "text_wall");
        EXPECT_EQ(view.topText, " ");
        EXPECT_EQ(view.bottomText, " ");
        EXPECT_EQ(view.title, " ");
        EXPECT_EQ(view.text, i % 2 == 0 ? "" : header);
        EXPECT_FALSE(view.data);
    }
    ASSERT_EQ(views->sceneStates().size(), 2u);
    EXPECT_FALSE(views->sceneStates()[0]);
    EXPECT_FALSE(views->sceneStates()[1]);
}

TEST_F(DisplayViewsTest, DrawsTheVisibleView)
{
    struct Case {
        bool headUp;
        bool contextual;
        const char* expected;
    };
    // The dashboard needs both the head up and the contextual setting on. The other three
    // combinations fall back to the main view, whose empty text gives "textWall:".
    const Case cases[] = {
        {false, true, "textWall:"},
        {true, true, "textWall:02:07 03/03 85%"},
        {true, false, "textWall:"},
        {false, false, "textWall:"},
    };
    for (const auto& c : cases) {
        driver->calls.clear();
        headUp = c.headUp;
        contextualDashboard = c.contextual;
        render();
        EXPECT_THAT(driver->calls, ElementsAre(c.expected)) << c.headUp << c.contextual;
    }
}

TEST_F(DisplayViewsTest, StatusHeaderShowsTheTimeAndBatteryOfEachRendering)
{
    headUp = true;
    render();
    // 180000 ms later the same stored header reads 02:10. A level of -1 resolves to nothing, which
    // leaves the space before it at the end of the line.
    now += 3 * 60 * 1000;
    setBattery(-1);
    render();
    EXPECT_THAT(driver->calls, ElementsAre("textWall:02:07 03/03 85%", "textWall:02:10 03/03 "));
}

TEST_F(DisplayViewsTest, DrawsNothingBehindTheGate)
{
    struct Case {
        const char* name;
        std::function<void(DisplayViewsTest&)> arrange;
    };
    // The boot flag has to be a boolean, so the string "true" does not count, and the simulated
    // type is also recognised inside a longer name.
    const Case cases[] = {
        {"screen disabled", [](DisplayViewsTest& t) { t.screenDisabled = true; }},
        {"no driver", [](DisplayViewsTest& t) { t.current = nullptr; }},
        {"not fully booted", [](DisplayViewsTest&) { setFullyBooted(false); }},
        {"fully booted as text",
         [](DisplayViewsTest&) { DeviceStore::shared().set("glasses", "fullyBooted", "true"); }},
        {"simulated glasses", [](DisplayViewsTest& t) { t.driver->setType(std::string(DeviceTypes::SIMULATED)); }},
        {"a type containing the simulated name",
         [](DisplayViewsTest& t) { t.driver->setType("My Simulated Glasses 2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        logs.clear();
        views->viewStates()[0] = layout("bitmap_view"); // would log if it got past the gate
        render();
        EXPECT_THAT(driver->calls, IsEmpty());
        EXPECT_THAT(logs.messages(), IsEmpty());
        // The cases share one fixture, so the conditions are put back here; a gate left closed
        // would let the next case pass for the wrong reason.
        screenDisabled = false;
        current = driver;
        setFullyBooted(true);
        driver->setType(std::string(DeviceTypes::G1));
    }
}

TEST_F(DisplayViewsTest, DrawsEachLayoutType)
{
    struct Case {
        const char* name;
        std::function<ViewState()> view;
        std::vector<std::string> calls;
        std::vector<std::string> logLines;
    };
    const Case cases[] = {
        {"text wall replaces placeholders",
         [] {
             auto v = layout("text_wall");
             v.text = "at $TIME24$";
             v.topText = "never drawn";
             return v;
         },
         {"textWall:at 14:07"},
         {}},
        {"double text wall, top then bottom",
         [] {
             auto v = layout("double_text_wall");
             v.topText = "$DATE$";
             v.bottomText = "$GBATT$";
             v.text = "ignored";
             return v;
         },
         {"doubleTextWall:03/03|85%"},
         {}},
        {"reference card is title, two line feeds, text",
         [] {
             auto v = layout("reference_card");
             v.title = "T $CONNECTION_STATUS$";
             v.text = "B";
             return v;
         },
         {"textWall:T Connected\n\nB"},
         {}},
        {"bitmap passes its numbers unchanged, absent included",
         [] {
             // Data that looks like a placeholder goes through untouched, because replacing parts
             // of it would corrupt a picture. The unset x is recorded as nil and does not become
             // 0.
             auto v = layout("bitmap_view");
             v.data = "$DATE$";
             v.bmpY = 5;
             v.bmpWidth = 10;
             v.bmpHeight = 20;
             return v;
         },
         {"bitmap:$DATE$ nil,5 10x20"},
         {}},
        {"bitmap without data",
         [] { return layout("bitmap_view"); },
         {},
         {"MAN: ERROR: bitmap_view missing data field"}},
        {"positioned text defaults",
         [] {
             // Unlike a bitmap, positioned text fills in unset numbers: position 0,0, size
             // 576x288, border width and radius 0.
             auto v = layout("positioned_text");
             v.text = "Hi";
             return v;
         },
         {"positionedText:Hi 0,0 576x288 b0 r0"},
         {"MAN: positioned_text -> text='Hi' rect=0,0 576x288"}},
        {"positioned text with its numbers",
         [] {
             // The negative x passes without clamping, and the log shows the text after its
             // placeholder is resolved.
             auto v = layout("positioned_text");
             v.text = "$TIME24$";
             v.bmpX = -3;
             v.bmpY = 4;
             v.bmpWidth = 100;
             v.bmpHeight = 50;
             v.borderWidth = 2;
             v.borderRadius = 6;
             return v;
         },
         {"positionedText:14:07 -3,4 100x50 b2 r6"},
         {"MAN: positioned_text -> text='14:07' rect=-3,4 100x50"}},
        {"scene without a remembered frame", [] { return layout("scene"); }, {}, {}},
        {"clear view", [] { return layout("clear_view"); }, {"clearDisplay"}, {}},
        {"layout type in other letter case",
         [] { return layout("Text_Wall"); },
         {},
         {"UNHANDLED LAYOUT_TYPE Text_Wall"}},
        {"bitmap animation is not drawn",
         [] { return layout("bitmap_animation"); },
         {},
         {"UNHANDLED LAYOUT_TYPE bitmap_animation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->calls.clear();
        logs.clear();
        views->viewStates()[0] = c.view();
        render();
        EXPECT_EQ(driver->calls, c.calls);
        EXPECT_EQ(logs.messages(), c.logLines);
    }
}

TEST_F(DisplayViewsTest, SceneLayoutReappliesTheRememberedReplayForm)
{
    auto scene = sceneOf("app", {"a"});
    // The mark must differ from "created", or the final check could not tell whether the replay
    // form rewrote it.
    scene["elements"][0]["change"] = "unchanged";
    headUp = true; // the main view is not visible, so the scene is only remembered
    views->handleSceneEvent(0, scene);
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());

    headUp = false;
    render();
    ASSERT_THAT(driver->calls, ElementsAre("applySceneFrame:app replay"));
    EXPECT_EQ(driver->frames[0].elements[0].change, "created");
}

TEST_F(DisplayViewsTest, EachSendCurrentStateIsOneRendering)
{
    views->sendCurrentState();
    views->sendCurrentState();
    EXPECT_THAT(driver->calls, IsEmpty()); // started, not run inline
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("textWall:", "textWall:"));
}

TEST_F(DisplayViewsTest, SendCurrentStateFromAnotherThreadRendersOnTheMainLoop)
{
    std::thread other([this] { views->sendCurrentState(); });
    other.join();
    ASSERT_TRUE(loop.runUntil([this] { return !driver->calls.empty(); }));
    EXPECT_THAT(driver->calls, ElementsAre("textWall:"));
}

TEST_F(DisplayViewsTest, RenderingWaitsForARunningDashboardCleanup)
{
    // The delay holds the first rendering inside the cleanup while the head goes down and the
    // second request arrives.
    driver->delays["clearSceneElements"] = std::chrono::milliseconds(100);
    views->dashboardSceneCleanup().defer({SceneElement{.id = "a"}, SceneElement{.id = "b"}});
    headUp = true;
    views->sendCurrentState(); // dashboard: starts the cleanup
    loop.poll();
    headUp = false;
    views->sendCurrentState(); // main view: waits for it
    settle();
    // Both drawings follow the "done" line and both show the main view. The first rendering began
    // with the head up, yet its line is not the dashboard header, so the visible view is chosen
    // after the cleanup ends.
    EXPECT_THAT(driver->calls,
                ElementsAre("clearSceneElements:a,b", "clearSceneElements done", "textWall:", "textWall:"));
}

// ---- host text

TEST_F(DisplayViewsTest, DisplayTextSendsTheTextAsItIs)
{
    // x, y and size leave no trace in the driver call, and $TIME12$ stays as written because host
    // text is not resolved. The log line is written during the call, the drawing follows later.
    views->displayText({{"text", "Hello $TIME12$"}, {"x", 10}, {"y", 20}, {"size", 3}});
    EXPECT_TRUE(logs.contains("MAN: Displaying text: Hello $TIME12$"));
    EXPECT_THAT(driver->calls, IsEmpty());
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("textWall:Hello $TIME12$"));
}

TEST_F(DisplayViewsTest, DisplayTextPassesNoGateAndLeavesTheViews)
{
    // These three conditions each stop a rendering, but host text reaches the driver despite them.
    driver->setType(std::string(DeviceTypes::SIMULATED));
    screenDisabled = true;
    setFullyBooted(false);
    const auto before = views->viewStates()[0].text;
    views->displayText({{"text", "Hi"}});
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("textWall:Hi"));
    EXPECT_EQ(views->viewStates()[0].text, before);
}

TEST_F(DisplayViewsTest, DisplayTextWithoutUsableText)
{
    // A number under "text", an object without it and a bare JSON string are refused alike: one
    // log line during the call and nothing for the driver.
    for (const auto& request : {nlohmann::json{{"text", 5}}, nlohmann::json::object(), nlohmann::json("text")}) {
        logs.clear();
        views->displayText(request);
        EXPECT_EQ(logs.count("MAN: display_text missing text parameter"), 1u) << request.dump();
    }
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());

    // With no driver the text is still logged, and the started work has to finish without one.
    current = nullptr;
    views->displayText({{"text", "nobody"}});
    settle();
    EXPECT_TRUE(logs.contains("MAN: Displaying text: nobody"));
}

// Glasses back from a drop are shown what the host showed last, once, though the kit's ready step and the driver
// both ask: a picture shown while they were away ends the host's text or clear, a hidden view's change does not.
TEST_F(DisplayViewsTest, WhatTheHostShowedLastComesBackOnceAfterADrop)
{
    const auto picture = [this] {
        views->displayEvent({{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", "Qk0="}}}});
    };
    const auto text = [this] { views->displayText({{"text", "Hi"}}); };
    const auto clear = [this] { views->clearDisplay(); };
    const auto hiddenDashboard = [this] {
        views->displayEvent({{"view", "dashboard"}, {"layout", {{"layoutType", "text_wall"}, {"text", "later"}}}});
    };
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<void()> whileAway;
        const char* shownAgain;
    } cases[] = {
        {"text, then a picture", text, picture, "bitmap:Qk0= nil,nil nilxnil"},
        {"clear, then a picture", clear, picture, "bitmap:Qk0= nil,nil nilxnil"},
        {"a picture, then text", picture, text, "textWall:Hi"},
        {"text, then the hidden dashboard", text, hiddenDashboard, "textWall:Hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        settle();
        // This plays the drop. A picture sent now is stored but not drawn, while host text still
        // reaches the driver.
        setFullyBooted(false);
        c.whileAway();
        settle();
        // Discards what was recorded before the return, including text sent while away, so the
        // check below sees just the redraw.
        driver->calls.clear();
        setFullyBooted(true);
        // Both requests are made before the loop runs, and a single line is expected, so the
        // second must not draw again.
        views->showAgainOn(driver);
        views->showAgain();
        settle();
        EXPECT_THAT(driver->calls, ElementsAre(c.shownAgain));
    }
}

// ---- dashboard content

TEST_F(DisplayViewsTest, DashboardContentIsTheHeaderThenTheContent)
{
    headUp = true;
    await([this] { return views->setDashboardContent("Hello"); });
    // The state keeps the placeholders, so a later rendering can show the time of its own moment;
    // only the line sent has them resolved.
    EXPECT_EQ(views->viewStates()[1].text, std::string(header) + "\n\nHello");
    EXPECT_EQ(views->viewStates()[1].layoutType, "text_wall");
    EXPECT_THAT(driver->calls, ElementsAre("textWall:02:07 03/03 85%\n\nHello"));

    // The same content again changes nothing and does not refresh the header.
    await([this] { return views->setDashboardContent("Hello"); });
    EXPECT_EQ(driver->calls.size(), 1u);
}

TEST_F(DisplayViewsTest, EmptyDashboardContentAtStartChangesNothing)
{
    headUp = true;
    // Empty content matches the start, so no line feeds are added after the header and nothing is
    // drawn.
    await([this] { return views->setDashboardContent(""); });
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_EQ(views->viewStates()[1].text, header);
}

TEST_F(DisplayViewsTest, DashboardContentWhileHeadDownIsDrawnWhenTheHeadGoesUp)
{
    await([this] { return views->setDashboardContent("Later"); });
    EXPECT_THAT(driver->calls, IsEmpty());
    headUp = true;
    render();
    EXPECT_THAT(driver->calls, ElementsAre("textWall:02:07 03/03 85%\n\nLater"));
}

TEST_F(DisplayViewsTest, DashboardContentReplacingAVisibleSceneClearsItsElementsFirst)
{
    headUp = true;
    views->handleSceneEvent(1, sceneOf("app", {"s1", "s2"}));
    settle();
    driver->calls.clear();

    await([this] { return views->setDashboardContent("Text"); });
    // The clear names the elements of the replaced scene and has to come before the text is drawn.
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:s1,s2", "textWall:02:07 03/03 85%\n\nText"));
    EXPECT_FALSE(views->sceneStates()[1]);
    EXPECT_FALSE(views->dashboardSceneCleanup().deferred());
}

TEST_F(DisplayViewsTest, DashboardSceneElementsStayPendingThroughMainRenderings)
{
    views->handleSceneEvent(1, sceneOf("app", {"s1"}));
    // The head is down, so the replaced scene's elements are kept for later and not cleared now.
    await([this] { return views->setDashboardContent("Text"); });
    EXPECT_TRUE(views->dashboardSceneCleanup().pending());

    render(); // the main view
    EXPECT_THAT(driver->calls, ElementsAre("textWall:"));
    EXPECT_TRUE(views->dashboardSceneCleanup().pending());

    headUp = true;
    render();
    // The main rendering in between neither clears nor forgets s1. The clear waits for the first
    // dashboard rendering and precedes its text.
    EXPECT_THAT(driver->calls, ElementsAre("textWall:", "clearSceneElements:s1", "textWall:02:07 03/03 85%\n\nText"));
    EXPECT_FALSE(views->dashboardSceneCleanup().deferred());
}

TEST_F(DisplayViewsTest, DashboardContentOnADriverThatKeepsScenesDrawsWithoutClearing)
{
    // Without the need for a clear, the same steps as for a visible scene send the text alone.
    driver->handoffRequiresClear = false;
    headUp = true;
    views->handleSceneEvent(1, sceneOf("app", {"s1"}));
    settle();
    driver->calls.clear();
    await([this] { return views->setDashboardContent("Text"); });
    EXPECT_THAT(driver->calls, ElementsAre("textWall:02:07 03/03 85%\n\nText"));
}

TEST_F(DisplayViewsTest, DetachedViewsReachNoDriver)
{
    views->sendCurrentState();
    // The rendering is started but has not run yet, so detach has to stop work already queued. The
    // fixture's destructor detaches again, so a repeated call must be accepted.
    views->detach();
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());
}

} // namespace
} // namespace vorlen
