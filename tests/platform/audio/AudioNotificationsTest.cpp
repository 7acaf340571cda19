/*
 * Checks that a notification center runs a handler on the thread that posts, passes it over for
 * notifications of another kind, and stops calling it once its subscription ends, even when the
 * handler ends it itself. Each test subscribes, posts and then reads plain counters the handlers
 * changed.
 */
#include "vorlen/platform/audio/AudioNotifications.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlen;
using Kind = AudioNotification::Kind;

TEST(AudioNotificationCenter, DeliversOnThePostingThreadToSubscribersOfThatKindOnly)
{
    AudioNotificationCenter center;
    std::thread::id seenOn;
    int interruptions = 0, routes = 0;
    auto a = center.subscribe(Kind::interruption, [&](const AudioNotification& n) {
        ++interruptions;
        seenOn = std::this_thread::get_id();
        EXPECT_EQ(n.interruptionType, 1u);
    });
    auto b = center.subscribe(Kind::routeChange, [&](const AudioNotification&) { ++routes; });
    std::thread poster([&] {
        // The kind is left at its default, which has to be interruption for the counts below to
        // hold.
        AudioNotification n;
        n.interruptionType = 1;
        center.post(n);
    });
    auto posterId = poster.get_id();
    // The join comes before the reads: the handler writes plain variables on the poster's thread.
    poster.join();
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(routes, 0);
    EXPECT_EQ(seenOn, posterId);
}

TEST(AudioNotificationCenter, EndedSubscriptionHearsNothingAndHandlersMayUnsubscribeThemselves)
{
    AudioNotificationCenter center;
    int calls = 0;
    // Declared ahead of the subscribe call so that the handler can reach it by reference and end
    // it while post() is still delivering.
    AudioNotificationCenter::Subscription self;
    self = center.subscribe(Kind::mediaServicesReset, [&](const AudioNotification&) {
        ++calls;
        self.reset();
    });
    AudioNotification n;
    n.kind = Kind::mediaServicesReset;
    center.post(n);
    center.post(n);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.subscriberCount(Kind::mediaServicesReset), 0u);
    {
        auto scoped = center.subscribe(Kind::mediaServicesReset, [&](const AudioNotification&) { ++calls; });
    }
    center.post(n);
    EXPECT_EQ(calls, 1);
}
