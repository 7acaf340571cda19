/*
 * Checks the display value types: marks on scene elements, the replay form of a frame, and
 * optional view numbers.
 */
#include "vorlen/manager/display/DisplayTypes.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Neither element is marked "created", so a replay form that left a mark alone would be noticed.
// One has text and the other data, which covers both optional fields.
SceneFrame sampleFrame()
{
    SceneElement a{"a", "text", 1, 2, 3, 4, "hi", std::nullopt, 1, 2, "unchanged", "h1"};
    SceneElement b{"b", "image", 5, 6, 7, 8, std::nullopt, "QUJD", 0, 0, "moved", ""};
    return SceneFrame{"app", 42, false, {a, b}, {"x", "y"}};
}

TEST(SceneElementTest, WithChangesOnlyTheMark)
{
    const auto original = sampleFrame().elements[0];
    auto copy = original.with("created");
    EXPECT_EQ(copy.change, "created");
    // With the old mark put back, equality of the whole element shows that no other field was
    // altered.
    copy.change = original.change;
    EXPECT_EQ(copy, original);
}

TEST(SceneFrameTest, ReplayFormKeepsEverythingButTheMarksAndTheFlag)
{
    const auto frame = sampleFrame();
    const auto replay = frame.asReplay();
    EXPECT_TRUE(replay.replay);
    EXPECT_EQ(replay.appId, "app");
    EXPECT_EQ(replay.epoch, 42);
    EXPECT_EQ(replay.removed, frame.removed);
    ASSERT_EQ(replay.elements.size(), 2u);
    for (std::size_t i = 0; i < replay.elements.size(); ++i) {
        EXPECT_EQ(replay.elements[i], frame.elements[i].with("created"));
    }
    // Already a replay form: nothing more changes.
    EXPECT_EQ(replay.asReplay(), replay);
}

// Absent has to stay distinct from 0, because the layouts treat unset numbers differently when
// drawn.
TEST(ViewStateTest, NumbersDefaultToAbsent)
{
    const ViewState view(" ", " ", " ", "text_wall", "", std::nullopt, std::nullopt);
    EXPECT_FALSE(view.data);
    EXPECT_FALSE(view.animationData);
    EXPECT_FALSE(view.bmpX);
    EXPECT_FALSE(view.bmpY);
    EXPECT_FALSE(view.bmpWidth);
    EXPECT_FALSE(view.bmpHeight);
    EXPECT_FALSE(view.borderWidth);
    EXPECT_FALSE(view.borderRadius);
}

} // namespace
} // namespace vorlen
