/*
 * Writes small files into a temporary directory and checks that readWholeFile returns their exact
 * bytes, with an empty file giving an empty vector and a missing path or a directory giving no
 * value.
 */
#include "vorlen/platform/ReadWholeFile.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace vorlen;
using vorlen::test::TempDir;

TEST(ReadWholeFileTest, ReadsEveryByteOfARegularFileAndNothingOfWhatIsNotOne)
{
    TempDir dir;
    const auto file = dir.path() / "image.bin";
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x0A, 0x0D, 0x1A, 0x00};
    // The stream is a temporary, so it is closed before the read.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 6);
    EXPECT_EQ(readWholeFile(file), bytes);

    std::ofstream(dir.path() / "empty.bin");
    EXPECT_EQ(readWholeFile(dir.path() / "empty.bin"), std::vector<std::uint8_t>{});
    EXPECT_FALSE(readWholeFile(dir.path() / "missing.bin").has_value());
    EXPECT_FALSE(readWholeFile(dir.path()).has_value());
}
