/*
 * Checks that copyVideoFrame takes exactly stride times height bytes from a larger buffer and
 * gives no frame when the buffer is short or a dimension is not positive.
 */
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

TEST(WhipFrameSinkTest, CopiesStrideTimesHeightAndDropsShortOrEmptyPictures)
{
    // Three rows of 16 bytes make 48; the 5 further bytes are the tail.
    std::vector<std::uint8_t> mapped(2 * 8 * 3 + 5);
    for (std::size_t i = 0; i < mapped.size(); ++i)
        mapped[i] = static_cast<std::uint8_t>(i);
    auto frame = copyVideoFrame(2, 3, 16, mapped.data(), mapped.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->stride, 16);
    EXPECT_EQ(frame->bgra, std::vector<std::uint8_t>(mapped.begin(), mapped.begin() + 48)); // padding kept, tail not

    struct Case {
        int width, height, stride;
        // 47 is one byte short of 16 * 3.
        std::size_t size;
    } dropped[] = {{2, 3, 16, 47}, {0, 3, 16, 48}, {2, 0, 16, 48}, {2, 3, 0, 48}, {-1, 3, 16, 48}};
    for (const auto& c : dropped)
        EXPECT_FALSE(copyVideoFrame(c.width, c.height, c.stride, mapped.data(), c.size))
            << c.width << "x" << c.height << " stride " << c.stride << " size " << c.size;
}

} // namespace
} // namespace vorlen::example
