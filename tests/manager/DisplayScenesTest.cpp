/*
 * Covers scene events from the parsing of their JSON to the frames the driver receives. The parser
 * tests separate input that voids the whole event from input that is dropped or replaced by a
 * default. The component tests then send scenes to a view and compare the driver's calls in order.
 * Two forms of a frame matter throughout: the one sent as it arrived, and the remembered replay
 * form that can draw the scene from nothing. Clearing of the previous content has to come before a
 * new scene is drawn, unless the driver or the view makes it unnecessary.
 */
#include "DisplayTestFixture.hpp"

#include "vorlen/manager/display/DisplayScenes.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using displaytest::DisplayFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Takes the place of placeholder replacement in the parser tests, because its effect shows on any
// text that passes through it. The cast to unsigned char is needed as std::toupper is undefined
// for negative values.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

json box()
{
    return json::object();
}

TEST(ParseSceneFrameTest, UnusableElementsIgnoreTheWholeEvent)
{
    // The last scene has one good element followed by the number 3. An entry that is no object
    // voids the whole event, unlike an object with a missing field, which is just left out.
    for (const auto& scene : {json::object(), json{{"elements", "x"}}, json{{"elements", json::object()}},
                              json{{"elements", {json{{"id", "a"}, {"type", "text"}, {"box", box()}}, 3}}}}) {
        EXPECT_FALSE(parseSceneFrame(scene, upper)) << scene.dump();
    }
}

TEST(ParseSceneFrameTest, ReadsTheFrameWithItsDefaults)
{
    // An array of elements, even an empty one, is the only thing a frame cannot do without.
    const auto frame = parseSceneFrame({{"elements", json::array()}}, upper);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->appId, "");
    EXPECT_EQ(frame->epoch, 0);
    EXPECT_FALSE(frame->replay);
    EXPECT_THAT(frame->elements, IsEmpty());
    EXPECT_THAT(frame->removed, IsEmpty());

    struct Case {
        json scene;
        std::string appId;
        std::int64_t epoch;
        bool replay;
        std::vector<std::string> removed;
    };
    // Epochs are cut to whole numbers (7.9 gives 7) and may be negative, but the string "7" gives
    // 0. Replay needs a real boolean, so 1 reads as false. A removed list with one entry that is
    // no string is dropped as a whole, so {"a", 2} does not leave "a".
    const Case cases[] = {
        {{{"appId", "app"}, {"sceneEpoch", 7.9}, {"replay", true}, {"removed", {"a", "b"}}},
         "app",
         7,
         true,
         {"a", "b"}},
        {{{"appId", 5}, {"sceneEpoch", "7"}, {"replay", 1}, {"removed", {"a", 2}}}, "", 0, false, {}},
        {{{"sceneEpoch", -3}, {"removed", "a"}}, "", -3, false, {}},
    };
    for (const auto& c : cases) {
        auto scene = c.scene;
        scene["elements"] = json::array();
        const auto parsed = parseSceneFrame(scene, upper);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->appId, c.appId) << scene.dump();
        EXPECT_EQ(parsed->epoch, c.epoch) << scene.dump();
        EXPECT_EQ(parsed->replay, c.replay) << scene.dump();
        EXPECT_EQ(parsed->removed, c.removed) << scene.dump();
    }
}

TEST(ParseSceneFrameTest, ReadsElementsAndDropsThoseWithoutIdTypeOrBox)
{
    // Seven elements go in and three come out. The last four lack an id, a type or a usable box,
    // while "strings" stays because a wrong type inside box or style only falls back to 0.
    const json scene{{"elements",
                      {
                          {{"id", "full"},
                           {"type", "text"},
                           {"box", {{"x", 1}, {"y", 2.9}, {"w", 30}, {"h", 40}}},
                           {"style", {{"border", 2}, {"radius", 3}}},
                           {"text", "hi $x"},
                           {"data", "raw $x"},
                           {"change", "unchanged"},
                           {"contentHash", "h"}},
                          {{"id", "empty box"}, {"type", "any kind"}, {"box", box()}, {"style", "none"}},
                          {{"id", "strings"},
                           {"type", "rect"},
                           {"box", {{"x", "1"}}},
                           {"style", {{"border", "2"}}},
                           {"text", 4},
                           {"change", 1}},
                          {{"type", "text"}, {"box", box()}},
                          {{"id", "no type"}, {"box", box()}},
                          {{"id", "no box"}, {"type", "text"}},
                          {{"id", "box as text"}, {"type", "text"}, {"box", "0,0"}},
                      }}};
    const auto frame = parseSceneFrame(scene, upper);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->elements.size(), 3u);
    const auto& full = frame->elements[0];
    // The text went through the replacement function but the data did not, and y is cut from 2.9
    // to 2.
    EXPECT_EQ(full, (SceneElement{"full", "text", 1, 2, 30, 40, "HI $X", "raw $x", 2, 3, "unchanged", "h"}));
    // Without a usable change value an element counts as "created", so it is drawn in full.
    EXPECT_EQ(frame->elements[1],
              (SceneElement{"empty box", "any kind", 0, 0, 0, 0, std::nullopt, std::nullopt, 0, 0, "created", ""}));
    EXPECT_EQ(frame->elements[2],
              (SceneElement{"strings", "rect", 0, 0, 0, 0, std::nullopt, std::nullopt, 0, 0, "created", ""}));
}

TEST(ScenePlaceholderViewStateTest, IsABlankSceneLayout)
{
    // Data and position stay absent while the texts are single blanks, the same blanks the layout
    // reader uses for missing texts.
    const auto view = scenePlaceholderViewState();
    EXPECT_EQ(view.layoutType, "scene");
    EXPECT_EQ(view.text, " ");
    EXPECT_EQ(view.topText, " ");
    EXPECT_EQ(view.bottomText, " ");
    EXPECT_EQ(view.title, " ");
    EXPECT_FALSE(view.data);
    EXPECT_FALSE(view.bmpX);
}

// ---- scene events through the display component

struct DisplayScenesTest : DisplayFixture {
    // The text and the data each carry a token, so a test can see which of them is replaced.
    // Without the last argument the change key is left out and the parser's default applies.
    static json sceneOf(const std::string& appId, std::initializer_list<const char*> ids, const char* change = nullptr)
    {
        json elements = json::array();
        for (const auto* id : ids) {
            json e{{"id", id}, {"type", "text"}, {"text", "$TIME24$"}, {"data", "$DATE$"}, {"box", box()}};
            if (change != nullptr) {
                e["change"] = change;
            }
            elements.push_back(e);
        }
        return {{"appId", appId}, {"elements", elements}};
    }
};

TEST_F(DisplayScenesTest, UnusableSceneChangesNothingAndLogsNothing)
{
    // A single number in place of an element makes the event unusable, so the view keeps its
    // initial layout type.
    views->handleSceneEvent(0, {{"elements", {1}}});
    settle();
    EXPECT_FALSE(views->sceneStates()[0]);
    EXPECT_EQ(views->viewStates()[0].layoutType, "text_wall");
    EXPECT_THAT(logs.messages(), IsEmpty());
    EXPECT_THAT(driver->calls, IsEmpty());
}

TEST_F(DisplayScenesTest, FirstSceneOnTheVisibleViewClearsTheDisplayThenDraws)
{
    views->handleSceneEvent(0, sceneOf("app", {"a"}));
    // The clearing call is made inside handleSceneEvent() itself, and the frame follows only when
    // the loop runs.
    EXPECT_THAT(driver->calls, ElementsAre("clearDisplay"));
    EXPECT_EQ(views->viewStates()[0].layoutType, "scene");
    settle();
    ASSERT_THAT(driver->calls, ElementsAre("clearDisplay", "applySceneFrame:app"));
    const auto& sent = driver->frames[0].elements[0];
    EXPECT_EQ(sent.text, "14:07");  // replaced when the scene arrives
    EXPECT_EQ(sent.data, "$DATE$"); // untouched
    EXPECT_EQ(sent.change, "created");
}

TEST_F(DisplayScenesTest, FirstSceneClearsNothingOverAClearedViewOrOnTheSimulatedGlasses)
{
    // A view whose layout is clear_view has nothing on screen, so the scene can be drawn straight
    // away.
    views->viewStates()[0] = ViewState(" ", " ", " ", "clear_view", " ", std::nullopt, std::nullopt);
    views->handleSceneEvent(0, sceneOf("app", {"a"}));
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("applySceneFrame:app"));

    driver->calls.clear();
    // Dropping the remembered scene makes the next one a first scene again, and the text_wall
    // state would call for a clearing on another driver. The empty call list is therefore due to
    // the device type alone.
    views->sceneStates()[0].reset();
    views->viewStates()[0] = ViewState(" ", " ", " ", "text_wall", "", std::nullopt, std::nullopt);
    driver->setType(std::string(DeviceTypes::SIMULATED));
    views->handleSceneEvent(0, sceneOf("app", {"a"}));
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_TRUE(views->sceneStates()[0]); // remembered all the same
}

TEST_F(DisplayScenesTest, FramesOfTheSameAppGoAsSentAndTheLastOneIsRemembered)
{
    views->handleSceneEvent(0, sceneOf("app", {"a", "old"}));
    auto second = sceneOf("app", {"a"}, "unchanged");
    // The first scene carries no epoch and counts as 0.
    second["sceneEpoch"] = 1; // lower or higher epochs are all accepted
    second["removed"] = {"old"};
    views->handleSceneEvent(0, second);
    settle();
    ASSERT_THAT(driver->calls, ElementsAre("clearDisplay", "applySceneFrame:app", "applySceneFrame:app"));
    // The element goes out as "unchanged" because the driver already shows this app's scene and
    // needs just the differences.
    EXPECT_EQ(driver->frames[1].elements[0].change, "unchanged");
    EXPECT_THAT(driver->frames[1].removed, ElementsAre("old"));

    const auto& remembered = views->sceneStates()[0];
    ASSERT_TRUE(remembered);
    // The remembered copy is turned into the replay form: "unchanged" becomes "created", and "old"
    // is no longer among the elements. Drawing it on an empty display would otherwise leave out
    // elements that the frame called unchanged.
    EXPECT_TRUE(remembered->replay);
    ASSERT_EQ(remembered->elements.size(), 1u);
    EXPECT_EQ(remembered->elements[0].change, "created");
}

TEST_F(DisplayScenesTest, AnotherAppTakingTheViewClearsTheOldElementsAndDrawsWhole)
{
    views->handleSceneEvent(0, sceneOf("first", {"a", "b"}));
    settle();
    driver->calls.clear();
    // The new app calls its element unchanged, but the driver has never drawn it. The hand-off
    // therefore sends the replay form, with "c" as created, after the first app's a and b are
    // removed.
    views->handleSceneEvent(0, sceneOf("second", {"c"}, "unchanged"));
    settle();
    ASSERT_THAT(driver->calls, ElementsAre("clearSceneElements:a,b", "applySceneFrame:second replay"));
    EXPECT_EQ(driver->frames.back().elements[0].change, "created");
}

TEST_F(DisplayScenesTest, ADriverThatKeepsScenesIsNotCleared)
{
    // With this flag off neither the first scene nor the change of app clears anything. The second
    // frame is still sent as a replay, since it comes from another app.
    driver->handoffRequiresClear = false;
    views->handleSceneEvent(0, sceneOf("first", {"a"}));
    views->handleSceneEvent(0, sceneOf("second", {"c"}));
    settle();
    EXPECT_THAT(driver->calls, ElementsAre("applySceneFrame:first", "applySceneFrame:second replay"));
}

TEST_F(DisplayScenesTest, HiddenDashboardSceneIsDrawnWhenTheHeadGoesUp)
{
    // Index 1 is the dashboard, hidden while the head is down. The frame is only remembered, and
    // the later render has to use its replay form because the driver has seen nothing of it.
    views->handleSceneEvent(1, sceneOf("app", {"a"}, "unchanged"));
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_EQ(views->viewStates()[1].layoutType, "scene");

    headUp = true;
    render();
    ASSERT_THAT(driver->calls, ElementsAre("applySceneFrame:app replay"));
    EXPECT_EQ(driver->frames[0].elements[0].change, "created");
}

TEST_F(DisplayScenesTest, NotFullyBootedLogsAndKeepsTheFrame)
{
    // A driver that is present but not fully booted gets no frame. The scene is kept, so a later
    // rendering can still draw it.
    setFullyBooted(false);
    views->handleSceneEvent(0, sceneOf("app", {"a"}));
    settle();
    EXPECT_TRUE(logs.contains("MAN: dispatchSceneFrame(): sgc not ready"));
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_TRUE(views->sceneStates()[0]);
}

TEST_F(DisplayScenesTest, NothingIsSentWithTheScreenDisabledOrWithoutADriver)
{
    // The two events test different conditions: the first has a driver but a disabled screen, the
    // second an enabled screen but no driver. Both are skipped without a log line, unlike a driver
    // that is not ready, and the last scene is still remembered.
    screenDisabled = true;
    views->handleSceneEvent(0, sceneOf("app", {"a"}));
    screenDisabled = false;
    current = nullptr;
    views->handleSceneEvent(0, sceneOf("other", {"b"}));
    settle();
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_THAT(logs.messages(), IsEmpty());
    ASSERT_TRUE(views->sceneStates()[0]);
    EXPECT_EQ(views->sceneStates()[0]->appId, "other");
}

TEST_F(DisplayScenesTest, DashboardHandOffDuringADeferredCleanupIsLeftToTheCleanup)
{
    headUp = true;
    views->handleSceneEvent(1, sceneOf("first", {"a"}));
    settle();
    driver->calls.clear();
    // The deferred cleanup already holds "x", which is not part of the scene. The change of app
    // must merge "a" into it, so that one call clears both.
    views->dashboardSceneCleanup().defer({SceneElement{"x"}});

    views->handleSceneEvent(1, sceneOf("second", {"c"}));
    EXPECT_THAT(views->dashboardSceneCleanup().pendingElementIds(), ElementsAre("a", "x"));
    settle();
    // No clearing task of its own: the drawing task renders the current state, which runs the cleanup first.
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a,x", "applySceneFrame:second replay"));
}

TEST_F(DisplayScenesTest, MainFrameDuringARunningCleanupRendersTheCurrentState)
{
    // The delay keeps the clearing call open, so the next event arrives while the cleanup is still
    // running. Without it the cleanup could finish within the poll.
    driver->delays["clearSceneElements"] = 100ms;
    views->dashboardSceneCleanup().defer({SceneElement{"z"}});
    headUp = true;
    views->sendCurrentState();
    // One poll starts the rendering, which begins the cleanup and then waits for it. This is the
    // first of the two drawings expected below.
    loop.poll();
    ASSERT_TRUE(views->dashboardSceneCleanup().running());

    headUp = false;
    // As a first scene on the main view this clears the display at once, without waiting, which is
    // why clearDisplay appears between the start and the end of the element clearing.
    views->handleSceneEvent(0, sceneOf("app", {"a"}, "unchanged"));
    settle();
    // Both renderings wait for the cleanup and then draw the main view's remembered replay form.
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:z", "clearDisplay", "clearSceneElements done",
                                           "applySceneFrame:app replay", "applySceneFrame:app replay"));
    // The event said "unchanged", yet both drawings must carry "created", because they render the
    // remembered scene and not the frame as it arrived.
    for (const auto& frame : driver->frames) {
        EXPECT_EQ(frame.elements[0].change, "created");
    }
}

} // namespace
} // namespace vorlen
