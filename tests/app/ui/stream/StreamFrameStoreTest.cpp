/*
 * Checks that a frame written on one thread is shared with its readers on another, and that each
 * showFrame and clear moves the generation on by one.
 */
#include "ui/stream/StreamFrameStore.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vorlen::example {
namespace {

TEST(StreamFrameStoreTest, FrameStoreKeepsTheNewestPictureForEveryNewReader)
{
    StreamFrameStore store;
    EXPECT_FALSE(store.latest());
    auto start = store.generation();
    std::thread writer([&] {
        for (int i = 1; i <= 50; ++i)
            store.showFrame(WhipVideoFrame{480, 270, 1920, std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(i))});
    });
    // Joining first makes frame 50 certainly the last one written, so the checks below do not
    // depend on thread timing.
    writer.join();
    auto first = store.latest();
    auto second = store.latest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second); // the same picture, not a copy
    EXPECT_EQ(first->bgra[0], 50);
    EXPECT_EQ(store.generation(), start + 50);
    store.clear();
    EXPECT_FALSE(store.latest());
    EXPECT_EQ(first->bgra[0], 50); // a reader's picture outlives the clear
    EXPECT_EQ(store.generation(), start + 51);
}

} // namespace
} // namespace vorlen::example
