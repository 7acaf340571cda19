/*
 * Drives the preview rules through a fake player, with no media and no event loop. Each test
 * builds the player first and hands it to the rules, then calls appear(), after which the video is
 * loaded and playing and one observer is registered. From there a test changes the player's clock,
 * length or playing state by hand and calls tick() to let the rules see it. Checks read both
 * sides: what the rules show and which calls reached the player.
 */
#include "ui/camera/VideoPreviewRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace vorlen::example {
namespace {

// A player whose clock and item the test moves by hand.
class FakePlatformPlayer : public PlatformPlayer {
public:
    // Loads and seeks are kept as lists, so a test can check how many calls came and in which
    // order, not just the last value.
    std::vector<std::string> loads;
    std::vector<double> seeks;
    bool muted = false;
    bool isPlaying = false;
    int plays = 0;
    int pauses = 0;
    double now = 0;
    // The length is unknown until a test sets one, so a test that leaves it alone covers that
    // case.
    double length = std::numeric_limits<double>::quiet_NaN();
    std::map<ObserverToken, std::function<void()>> observers;
    std::vector<double> intervals;

    void load(const std::string& url) override { loads.push_back(url); }
    void setMuted(bool value) override { muted = value; }
    void play() override
    {
        ++plays;
        isPlaying = true;
    }
    void pause() override
    {
        ++pauses;
        isPlaying = false;
    }
    void seek(double seconds) override
    {
        seeks.push_back(seconds);
        now = seconds;
    }
    bool playing() const override { return isPlaying; }
    double currentSeconds() const override { return now; }
    double itemDurationSeconds() const override { return length; }
    ObserverToken addPeriodicObserver(double interval, std::function<void()> tick) override
    {
        intervals.push_back(interval);
        observers.emplace(++next_, std::move(tick));
        return next_;
    }
    void removeObserver(ObserverToken token) override { observers.erase(token); }

    void tick()
    {
        // The copy keeps the loop valid when an observer adds or removes observers during its
        // call.
        for (auto& [token, observer] : std::map(observers))
            observer();
    }

private:
    ObserverToken next_ = 0;
};

TEST(VideoPreviewRules, UnknownDurationShowsDashesAndNeverRestarts)
{
    FakePlatformPlayer platform;
    VideoPreviewRules rules(platform, "http://127.0.0.1:8787/v.mp4");
    rules.appear();
    EXPECT_EQ(platform.loads, std::vector<std::string>{"http://127.0.0.1:8787/v.mp4"});
    EXPECT_TRUE(platform.muted);
    EXPECT_EQ(platform.intervals, std::vector<double>{0.25});
    EXPECT_TRUE(rules.isPlaying());

    // Without a usable length the scrubber falls back to a range up to 1.0. A clock at 3.5 is
    // therefore held to 1.0 on the scrubber, while the elapsed label still tells the real time,
    // cut to whole seconds as 0:03.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0}) {
        platform.length = bad;
        platform.now = 3.5;
        platform.tick();
        EXPECT_EQ(rules.totalLabel(), "--:--");
        EXPECT_FALSE(rules.scrubberEnabled());
        EXPECT_EQ(rules.scrubberUpperBound(), 1.0);
        EXPECT_EQ(rules.scrubberValue(), 1.0);
        EXPECT_EQ(rules.elapsedLabel(), "0:03");
    }
    // Paused behind the rules' back, with no tick after it: the toggle must go by the player's
    // present state, as the state from the last tick would make it pause again. With no known end
    // there is also no restart, so no seek.
    platform.pause();
    rules.togglePlayback();
    EXPECT_TRUE(platform.seeks.empty());
    EXPECT_TRUE(platform.isPlaying);

    platform.length = 10;
    platform.tick();
    // A length once known outlasts a later unknown one, so 10 stays, and a clock below zero is
    // shown as 0.
    platform.length = std::numeric_limits<double>::quiet_NaN();
    platform.now = -1;
    platform.tick();
    EXPECT_EQ(rules.duration(), 10);
    EXPECT_EQ(rules.position(), 0);
}

TEST(VideoPreviewRules, PlayNearTheEndRestartsElsewhereResumes)
{
    struct Case {
        double pausedAt;
        std::vector<double> seeks;
    };
    // With a length of 10, pausing 0.1 s before the end or right at it restarts from 0, while 0.3
    // s before the end resumes without a seek.
    for (const Case& c : std::vector<Case>{{9.9, {0}}, {10, {0}}, {9.7, {}}}) {
        FakePlatformPlayer platform;
        platform.length = 10;
        VideoPreviewRules rules(platform, "v.mp4");
        rules.appear();
        platform.now = c.pausedAt;
        platform.tick();
        // The video already plays after appear(), so this first toggle pauses; the second one is
        // the play under test.
        rules.togglePlayback();
        EXPECT_FALSE(rules.isPlaying());
        EXPECT_FALSE(platform.isPlaying);
        rules.togglePlayback();
        EXPECT_EQ(platform.seeks, c.seeks) << c.pausedAt;
        EXPECT_TRUE(platform.isPlaying);
        EXPECT_TRUE(rules.isPlaying());
    }
}

TEST(VideoPreviewRules, DraggingMovesOnlyTheShownPositionUntilReleased)
{
    FakePlatformPlayer platform;
    // Shorter than the drag to 0.9 below, so the release has to bring the position back to the
    // end.
    platform.length = 0.5;
    VideoPreviewRules rules(platform, "v.mp4");
    rules.appear();
    platform.tick();
    rules.setSeeking(true);
    // Leaves only the seeks made from here on to be checked.
    platform.seeks.clear();
    rules.scrub(0.9);
    platform.now = 0.2;
    // A tick during the drag still brings in the playing state, but the clock's 0.2 must not
    // replace the dragged 0.9.
    platform.isPlaying = false;
    platform.tick();
    EXPECT_EQ(rules.position(), 0.9);
    EXPECT_FALSE(rules.isPlaying());
    EXPECT_TRUE(platform.seeks.empty());
    // Releasing sends one seek, held to the length: 0.9 becomes 0.5.
    rules.setSeeking(false);
    EXPECT_EQ(platform.seeks, std::vector<double>{0.5});
    EXPECT_EQ(rules.position(), 0.5);
    rules.seek(-3);
    EXPECT_EQ(rules.position(), 0);
}

TEST(VideoPreviewRules, OneObserverAcrossAddressChangesAndReappearing)
{
    FakePlatformPlayer platform;
    platform.length = 10;
    VideoPreviewRules rules(platform, "a.mp4");
    rules.appear();
    platform.now = 4;
    platform.tick();
    // The fake's clock still says 4 and its length 10, so the zeros below show that the rules
    // clear their own values on a new address without waiting for a tick.
    rules.setUrl("b.mp4");
    EXPECT_EQ(platform.observers.size(), 1u);
    EXPECT_EQ(rules.position(), 0);
    EXPECT_EQ(rules.duration(), 0);
    // The same address again must not load a second time.
    rules.setUrl("b.mp4");
    EXPECT_EQ(platform.loads, (std::vector<std::string>{"a.mp4", "b.mp4"}));

    rules.disappear();
    // A repeated disappear() must do no harm, and the next appear() must again leave exactly one
    // observer.
    rules.disappear();
    EXPECT_TRUE(platform.observers.empty());
    EXPECT_FALSE(platform.isPlaying);
    rules.appear();
    EXPECT_EQ(platform.observers.size(), 1u);
    EXPECT_EQ(platform.loads.back(), "b.mp4");
    EXPECT_EQ(rules.position(), 0);
    EXPECT_TRUE(platform.isPlaying);
}

} // namespace
} // namespace vorlen::example
