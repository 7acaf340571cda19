/*
 * Checks how a display event becomes a stored view state and, when its view is visible, calls on
 * the recording driver. The first tests compare change keys, which decide whether a new state
 * differs from the stored one, and the number format used in log lines. The others send JSON
 * events to the display component, let the loop settle and then compare the driver's calls in
 * order. View and scene states share an index, 0 for main and 1 for the dashboard, and the
 * fixture's headUp flag selects which of the two is visible.
 */
#include "DisplayTestFixture.hpp"

#include "vorlen/manager/display/DisplayEvents.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace vorlen {
namespace {

using displaytest::DisplayFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

// Gives every text and number a value and leaves only the animation absent, so a test can alter
// one field, or clear it, and know that nothing else differs.
ViewState base()
{
    return ViewState("top", "bottom", "title", "bitmap_view", "text", std::string("data"), std::nullopt, 1, 2, 3, 4, 5,
                     6);
}

TEST(DisplayChangeKeyTest, EveryShownFieldTakesPart)
{
    struct Case {
        const char* name;
        std::function<void(ViewState&)> change;
    };
    const Case cases[] = {
        {"layout type", [](ViewState& v) { v.layoutType = "text_wall"; }},
        {"text", [](ViewState& v) { v.text = "other"; }},
        {"top text", [](ViewState& v) { v.topText = "other"; }},
        {"bottom text", [](ViewState& v) { v.bottomText = "other"; }},
        {"title", [](ViewState& v) { v.title = "other"; }},
        {"data", [](ViewState& v) { v.data = "other"; }},
        {"x", [](ViewState& v) { v.bmpX = 10; }},
        {"y", [](ViewState& v) { v.bmpY = std::nullopt; }},
        {"width", [](ViewState& v) { v.bmpWidth = 30; }},
        {"height", [](ViewState& v) { v.bmpHeight = 40; }},
        {"border width", [](ViewState& v) { v.borderWidth = 0; }},
        {"border radius", [](ViewState& v) { v.borderRadius = 60; }},
        {"animation",
         [](ViewState& v) {
             v.animationData = json{{"frames", {"a"}}, {"interval", 1.0}};
         }},
    };
    const auto original = displayChangeKey(base());
    for (const auto& c : cases) {
        // Each case starts from a fresh state, so a field missing from the key cannot be hidden by
        // the change of an earlier case.
        auto changed = base();
        c.change(changed);
        EXPECT_NE(displayChangeKey(changed), original) << c.name;
    }
}

// Joined without separators these pairs would read the same.
TEST(DisplayChangeKeyTest, TextMovingBetweenFieldsIsAChange)
{
    auto a = base();
    auto b = base();
    // Plain joining would give "abc" for both states: "ab" + "c" and "a" + "bc".
    a.text = "ab";
    a.topText = "c";
    b.text = "a";
    b.topText = "bc";
    EXPECT_NE(displayChangeKey(a), displayChangeKey(b));

    a = base();
    b = base();
    a.title = "x";
    a.data = "y";
    b.title = "xy";
    b.data = "";
    EXPECT_NE(displayChangeKey(a), displayChangeKey(b));

    a = base();
    b = base();
    // An absent number has to leave a trace in the key. If it were skipped, x absent with y 1 and
    // x 1 with y absent would both contribute just "1".
    a.bmpX = std::nullopt;
    a.bmpY = 1;
    b.bmpX = 1;
    b.bmpY = std::nullopt;
    EXPECT_NE(displayChangeKey(a), displayChangeKey(b));
}

TEST(DisplayChangeKeyTest, AbsentDataCountsAsEmptyAndEqualStatesGiveEqualKeys)
{
    auto a = base();
    auto b = base();
    EXPECT_EQ(displayChangeKey(a), displayChangeKey(b));
    // Absent and empty data draw the same, so the key must not tell them apart. The layout reader
    // stores "" for missing data while the scene placeholder stores none, and a difference here
    // would make those two look like a change.
    a.data = std::nullopt;
    b.data = "";
    EXPECT_EQ(displayChangeKey(a), displayChangeKey(b));
    a.animationData = json{{"frames", {"f"}}, {"interval", 100.0}, {"repeat", true}};
    b.animationData = a.animationData;
    EXPECT_EQ(displayChangeKey(a), displayChangeKey(b));
    // Only one flag inside the animation differs now, which shows that the key covers the content
    // of the description and not just its presence.
    b.animationData->at("repeat") = false;
    EXPECT_NE(displayChangeKey(a), displayChangeKey(b));
}

TEST(FormatLogDoubleTest, PrintsLikeTheHostLog)
{
    // Whole numbers keep one decimal place, and fractions print in their short form: 0.1 stays
    // "0.1" without binary rounding digits.
    EXPECT_EQ(formatLogDouble(100), "100.0");
    EXPECT_EQ(formatLogDouble(33.5), "33.5");
    EXPECT_EQ(formatLogDouble(0.1), "0.1");
    EXPECT_EQ(formatLogDouble(0), "0.0");
    EXPECT_EQ(formatLogDouble(-2), "-2.0");
}

// ---- display events through the display component

struct DisplayEventsTest : DisplayFixture {
    static json layoutEvent(const std::string& view, json layout) { return {{"view", view}, {"layout", layout}}; }

    // Uses each id as the element's text as well and gives it an empty box, which is enough for
    // the element to be accepted. The ids keep the order of the list, and the clearing tests rely
    // on that.
    static json sceneOf(const std::string& appId, std::initializer_list<const char*> ids)
    {
        json elements = json::array();
        for (const auto* id : ids) {
            elements.push_back({{"id", id}, {"type", "text"}, {"text", id}, {"box", json::object()}});
        }
        return {{"appId", appId}, {"elements", elements}};
    }

    const ViewState& mainView() { return views->viewStates()[0]; }
};

TEST_F(DisplayEventsTest, InvalidViewChangesNothing)
{
    // The first event has no view and the second has the number 0. A number is not taken as an
    // index, even though 0 would be a valid one.
    for (const auto& event : {json{{"layout", {{"layoutType", "text_wall"}}}},
                              json{{"view", 0}, {"layout", {{"layoutType", "text_wall"}, {"text", "x"}}}}}) {
        logs.clear();
        views->displayEvent(event);
        EXPECT_EQ(logs.count("MAN: invalid view"), 1u);
    }
    settle();
    EXPECT_EQ(mainView().text, "");
    EXPECT_THAT(driver->calls, IsEmpty());
}

TEST_F(DisplayEventsTest, OnlyTheExactDashboardNameSelectsTheDashboard)
{
    // The comparison respects letter case, and a name that is not "dashboard" goes to the main
    // view instead of being refused as invalid.
    views->displayEvent(layoutEvent("Dashboard", {{"layoutType", "text_wall"}, {"text", "A"}}));
    views->displayEvent(layoutEvent("anything", {{"layoutType", "text_wall"}, {"text", "B"}}));
    EXPECT_EQ(mainView().text, "B");
    views->displayEvent(layoutEvent("dashboard", {{"layoutType", "text_wall"}, {"text", "C"}}));
    EXPECT_EQ(views->viewStates()[1].text, "C");
}

TEST_F(DisplayEventsTest, ASceneDictionaryWinsOverTheLayout)
{
    auto event = layoutEvent("main", {{"layoutType", "text_wall"}, {"text", "ignored"}});
    event["scene"] = sceneOf("app", {"a"});
    views->displayEvent(event);
    EXPECT_EQ(mainView().layoutType, "scene");
    ASSERT_TRUE(views->sceneStates()[0]);

    // A scene that is not a dictionary is no scene.
    auto asLayout = layoutEvent("main", {{"layoutType", "text_wall"}, {"text", "layout"}});
    // The string is ignored and the event is handled as a layout, which in turn drops the scene
    // stored by the first event.
    asLayout["scene"] = "not a dictionary";
    views->displayEvent(asLayout);
    EXPECT_EQ(mainView().text, "layout");
    EXPECT_FALSE(views->sceneStates()[0]);
}

TEST_F(DisplayEventsTest, MissingLayoutTypeKeepsTheScene)
{
    views->displayEvent({{"view", "main"}, {"scene", sceneOf("app", {"a"})}});
    settle();
    // The four events have no layout, a layout that is a string, a layout without a type, and a
    // type that is a number. All are refused before anything is stored, so the scene sent first
    // survives.
    for (const auto& event : {json{{"view", "main"}}, json{{"view", "main"}, {"layout", "text"}},
                              layoutEvent("main", {{"text", "no type"}}), layoutEvent("main", {{"layoutType", 3}})}) {
        logs.clear();
        views->displayEvent(event);
        EXPECT_EQ(logs.count("MAN: displayEvent missing layout"), 1u) << event.dump();
    }
    EXPECT_TRUE(views->sceneStates()[0]);
    EXPECT_EQ(mainView().layoutType, "scene");
}

TEST_F(DisplayEventsTest, ReadsTheLayoutWithItsDefaults)
{
    // Wrong types and odd numbers are mixed on purpose. Missing texts and the number 7 become a
    // single blank, while missing data becomes the empty string. Numbers are cut toward zero, so
    // 12.9 gives 12 and -3.7 gives -3. The string "12" counts as absent, true counts as 1, and
    // values beyond 32 bits, such as 1e12, are held at the limits instead of wrapping.
    views->displayEvent(layoutEvent("main", {{"layoutType", "bitmap_view"},
                                             {"title", "$TIME24$"},
                                             {"topText", 7},
                                             {"x", 12.9},
                                             {"y", "12"},
                                             {"width", -3.7},
                                             {"height", true},
                                             {"borderWidth", 1e12},
                                             {"borderRadius", -1e12}}));
    const auto& v = mainView();
    EXPECT_EQ(v.layoutType, "bitmap_view");
    EXPECT_EQ(v.text, " ");
    EXPECT_EQ(v.topText, " ");
    EXPECT_EQ(v.bottomText, " ");
    EXPECT_EQ(v.title, "14:07");
    EXPECT_EQ(v.data, "");
    EXPECT_EQ(v.bmpX, 12);
    EXPECT_EQ(v.bmpY, std::nullopt);
    EXPECT_EQ(v.bmpWidth, -3);
    EXPECT_EQ(v.bmpHeight, 1);
    EXPECT_EQ(v.borderWidth, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(v.borderRadius, std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(v.animationData);
}

TEST_F(DisplayEventsTest, RendersOnlyWhatChangedOnTheVisibleView)
{
    const json layout{{"layoutType", "positioned_text"}, {"text", "Hi"}, {"x", 10}, {"y", 20}};
    views->displayEvent(layoutEvent("main", layout));
    // The same layout again gives an equal change key, so one drawing call is expected. That call
    // also shows the defaults for what the layout left out: 576x288, border 0 and radius 0.
    views->displayEvent(layoutEvent("main", layout));
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("positionedText:Hi 10,20 576x288 b0 r0"));
}

// A moved, resized or restyled view must be redrawn even when its texts stay the same.
TEST_F(DisplayEventsTest, MovedOrResizedViewIsRedrawn)
{
    struct Case {
        const char* key;
        json value;
        const char* drawn;
    };
    const Case cases[] = {
        {"x", 11, "positionedText:Hi 11,20 576x288 b0 r0"},
        {"y", 21, "positionedText:Hi 10,21 576x288 b0 r0"},
        {"width", 300, "positionedText:Hi 10,20 300x288 b0 r0"},
        {"height", 100, "positionedText:Hi 10,20 576x100 b0 r0"},
        {"borderWidth", 2, "positionedText:Hi 10,20 576x288 b2 r0"},
        {"borderRadius", 8, "positionedText:Hi 10,20 576x288 b0 r8"},
    };
    const json start{{"layoutType", "positioned_text"}, {"text", "Hi"}, {"x", 10}, {"y", 20}};
    for (const auto& c : cases) {
        // Sending the start layout again undoes the previous case, and its drawing is cleared from
        // the record. Only the call caused by the single altered key is then compared.
        views->displayEvent(layoutEvent("main", start));
        settle();
        driver->calls.clear();
        auto moved = start;
        moved[c.key] = c.value;
        views->displayEvent(layoutEvent("main", moved));
        settle();
        EXPECT_THAT(driver->calls, ElementsAre(c.drawn)) << c.key;
    }
}

TEST_F(DisplayEventsTest, NewAnimationFramesAreStored)
{
    const json first{{"layoutType", "bitmap_animation"}, {"frames", {"a", "b"}}, {"interval", 100}};
    views->displayEvent(layoutEvent("main", first));
    auto second = first;
    // Both events have the same type, interval and number of frames. Only the content of the
    // second frame differs, so a key built from the frame count would keep the old animation.
    second["frames"] = {"a", "c"};
    views->displayEvent(layoutEvent("main", second));
    ASSERT_TRUE(mainView().animationData);
    EXPECT_EQ(mainView().animationData->at("frames"), json({"a", "c"}));
}

TEST_F(DisplayEventsTest, ReadsTheAnimationDescription)
{
    struct Case {
        const char* name;
        json layout;
        std::optional<json> animation;
        const char* logLine;
    };
    // Frames must all be strings and the interval must be a number, otherwise the whole animation
    // is absent. The layout type is stored even then. A repeat value that is no boolean does not
    // reject the animation: "no" reads as the default true.
    const Case cases[] = {
        {"repeat defaults to true",
         {{"frames", {"f1", "f2"}}, {"interval", 100}},
         json{{"frames", {"f1", "f2"}}, {"interval", 100.0}, {"repeat", true}},
         "MAN: Parsed bitmap_animation with 2 frames, interval: 100.0ms"},
        {"repeat false",
         {{"frames", {"f1"}}, {"interval", 33.5}, {"repeat", false}},
         json{{"frames", {"f1"}}, {"interval", 33.5}, {"repeat", false}},
         "MAN: Parsed bitmap_animation with 1 frames, interval: 33.5ms"},
        {"repeat that is no boolean",
         {{"frames", json::array()}, {"interval", 5}, {"repeat", "no"}},
         json{{"frames", json::array()}, {"interval", 5.0}, {"repeat", true}},
         "MAN: Parsed bitmap_animation with 0 frames, interval: 5.0ms"},
        {"interval missing",
         {{"frames", {"f1"}}},
         std::nullopt,
         "MAN: ERROR: bitmap_animation missing frames or interval"},
        {"interval as text",
         {{"frames", {"f1"}}, {"interval", "100"}},
         std::nullopt,
         "MAN: ERROR: bitmap_animation missing frames or interval"},
        {"a frame that is no string",
         {{"frames", {"f1", 2}}, {"interval", 100}},
         std::nullopt,
         "MAN: ERROR: bitmap_animation missing frames or interval"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        auto layout = c.layout;
        layout["layoutType"] = "bitmap_animation";
        // The last three cases all end without an animation, so with equal texts their change keys
        // would be equal too.
        layout["text"] = std::to_string(n++); // a new state each time
        views->displayEvent(layoutEvent("main", layout));
        EXPECT_EQ(mainView().layoutType, "bitmap_animation");
        EXPECT_EQ(mainView().animationData, c.animation);
        EXPECT_EQ(logs.count(c.logLine), 1u);
    }
    // Other layouts read no animation.
    views->displayEvent(
        layoutEvent("main", {{"layoutType", "bitmap_view"}, {"frames", {"f"}}, {"interval", 1}, {"data", "d"}}));
    EXPECT_FALSE(mainView().animationData);
}

TEST_F(DisplayEventsTest, AViewThatIsNotVisibleIsStoredButNotRendered)
{
    // With the head down the dashboard is hidden, and raising it hides main, so each event arrives
    // for the view that is not shown. Setting the flag draws nothing by itself; other tests call
    // render() for that.
    views->displayEvent(layoutEvent("dashboard", {{"layoutType", "text_wall"}, {"text", "dash"}}));
    headUp = true;
    views->displayEvent(layoutEvent("main", {{"layoutType", "text_wall"}, {"text", "main"}}));
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_EQ(views->viewStates()[1].text, "dash");
    EXPECT_EQ(mainView().text, "main");
}

// The scene state is gone as soon as the event returns, but the driver still has to remove the old
// elements. Their ids go out in the order the scene listed them, a, c, b, and before the new text
// is drawn.
TEST_F(DisplayEventsTest, LayoutReplacingAVisibleSceneClearsItsElements)
{
    views->displayEvent({{"view", "main"}, {"scene", sceneOf("app", {"a", "c", "b"})}});
    settle();
    driver->calls.clear();
    views->displayEvent(layoutEvent("main", {{"layoutType", "text_wall"}, {"text", "T"}}));
    EXPECT_FALSE(views->sceneStates()[0]);
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a,c,b", "textWall:T"));
}

// clearDisplay already empties the whole screen, so a separate call for the scene's elements is
// not expected.
TEST_F(DisplayEventsTest, ClearViewReplacingASceneClearsNoElements)
{
    views->displayEvent({{"view", "main"}, {"scene", sceneOf("app", {"a"})}});
    settle();
    driver->calls.clear();
    views->displayEvent(layoutEvent("main", {{"layoutType", "clear_view"}}));
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("clearDisplay"));
}

TEST_F(DisplayEventsTest, LayoutReplacingAHiddenSceneDropsItWithoutClearing)
{
    // With the head up the main view is hidden, so nothing of this scene has reached the driver
    // and there is nothing to clear there.
    headUp = true;
    views->displayEvent({{"view", "main"}, {"scene", sceneOf("app", {"a"})}});
    // Even a layout that changes nothing else drops the scene.
    views->displayEvent(layoutEvent("main", {{"layoutType", "scene"}}));
    settle();
    EXPECT_FALSE(views->sceneStates()[0]);
    EXPECT_THAT(driver->calls, IsEmpty());
}

TEST_F(DisplayEventsTest, DashboardLayoutDuringADeferredCleanupLeavesTheClearingToIt)
{
    headUp = true;
    views->displayEvent({{"view", "dashboard"}, {"scene", sceneOf("app", {"a", "b"})}});
    settle();
    driver->calls.clear();
    // An empty deferral is enough to make a cleanup pending. From then on the scene's elements
    // belong to that cleanup: the event sends no clearing call of its own, and the pending list
    // holds a and b.
    views->dashboardSceneCleanup().defer({});
    views->displayEvent(layoutEvent("dashboard", {{"layoutType", "text_wall"}, {"text", "T"}}));
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_TRUE(views->dashboardSceneCleanup().pending());
    EXPECT_THAT(views->dashboardSceneCleanup().pendingElementIds(), ElementsAre("a", "b"));
    // The rendering the event asked for runs the cleanup before it draws.
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a,b", "textWall:T"));
}

} // namespace
} // namespace vorlen
