/*
 * Checks that a message cannot break out of its log line: control characters become visible
 * escapes, while other bytes, even malformed UTF-8, pass through unchanged. The escaping is tested
 * directly, then through a Logger read back by LogCapture, then in what reaches stderr.
 */
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

using namespace vorlen;

TEST(LogEscape, ControlCharactersBecomeVisibleEscapesAndEverythingElseStays)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The explicit length 23 keeps the text after the embedded NUL. The bytes C2 85 and C2 9B
    // encode control characters, while C2 A0, a no-break space, lies just past that range and
    // stays. Likewise the dash E2 80 94 shares two bytes with the line separators but is kept.
    for (const auto& c : std::vector<Case>{
             {"Vorlen 👓 — héllo \"x\" \\n 100%s", "Vorlen 👓 — héllo \"x\" \\n 100%s"},
             {"Xy_A\nMAN: Connected to forged", "Xy_A\\nMAN: Connected to forged"},
             {"a\rb\tc", "a\\rb\\tc"},
             {std::string("nul\0bell\a esc\x1b[31m del\x7f", 23), "nul\\u0000bell\\u0007 esc\\u001B[31m del\\u007F"},
             {"next line\xc2\x85 csi\xc2\x9b end\xc2\xa0", "next line\\u0085 csi\\u009B end\xc2\xa0"},
             {"ls\xe2\x80\xa8ps\xe2\x80\xa9 dash\xe2\x80\x94", "ls\\u2028ps\\u2029 dash\xe2\x80\x94"},
             {"cut \xc2", "cut \xc2"},
             {"bad \xff\xfe utf8", "bad \xff\xfe utf8"},
         }) {
        EXPECT_EQ(escapeControlCharacters(c.in), c.out) << c.in;
    }
}

TEST(LogEscape, EveryLineIsWrittenAsOneLine)
{
    LogCapture capture;
    Logger("Test").info("network \"home\nSTORE: forged\" saved");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "network \"home\\nSTORE: forged\" saved");
}

TEST(LogEscape, StderrGetsTheEscapedLine)
{
    // stderr is swapped for a file for the length of one write.
    char path[] = "/tmp/vorlen-log-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Flushed before the swap so that earlier output does not land in the file, and again before
    // the swap back so that the line under test does.
    std::fflush(stderr);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    Log::setStderr(true);
    Log::write(LogLevel::info, "Sub", "Cat", "one\ntwo");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1);
    EXPECT_NE(all.find("[Sub:Cat] info one\\ntwo\n"), std::string::npos) << all;
}
