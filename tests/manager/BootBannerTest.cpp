#include "ManagerTestFixture.hpp"

#include "vorlen/manager/BootBanner.hpp"

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class BootBannerTest : public ManagerTest {
protected:
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    std::shared_ptr<SGCManager> current;
    BootBanner::CurrentDriver currentDriver = [this] { return current; };
};

std::string frame(const char* arrow)
{
    return "sendTextWall(" + std::string(20, ' ') + arrow + " VorlenOS Booting " + arrow + ")";
}

TEST_F(BootBannerTest, NineTextsThenOneClearing)
{
    current = driver;
    BootBanner::play(currentDriver);
    EXPECT_THAT(logLines(), ElementsAre("MAN: playStartupSequence()"));
    loop.advance(340ms);
    EXPECT_THAT(driver->calls, IsEmpty());
    loop.advance(20ms);
    EXPECT_EQ(driver->calls.size(), 1u);
    loop.advance(2000ms); // up to 2.36 s: eight frames and the closing line
    loop.advance(980ms);
    EXPECT_FALSE(driver->called("clearDisplay"));
    loop.advance(30ms);
    loop.advance(10s);
    const char* up = "\u2191";
    const char* right = "\u2197";
    const char* left = "\u2196";
    EXPECT_THAT(driver->calls,
                ElementsAre(frame(up), frame(right), frame(up), frame(left), frame(up), frame(right), frame(up),
                            frame(left), "sendTextWall(" + BootBanner::closingText() + ")", "clearDisplay()"));
}

TEST_F(BootBannerTest, TextsHaveTheirExactShape)
{
    EXPECT_EQ(BootBanner::closingText().size(), 44u);
    EXPECT_EQ(BootBanner::closingText(), std::string(18, ' ') + "/// VorlenOS Connected \\\\\\");
    EXPECT_EQ(BootBanner::frameText(1), std::string(20, ' ') + "\u2197 VorlenOS Booting \u2197");
}

TEST_F(BootBannerTest, StepsWithoutDriverAreSkippedAndLaterOnesStillArrive)
{
    BootBanner::play(currentDriver);
    loop.advance(1200ms); // four frames with no driver
    current = driver;
    loop.advance(10s);
    EXPECT_EQ(driver->count("sendTextWall"), 5u);
    EXPECT_EQ(driver->count("clearDisplay"), 1u);
}

TEST_F(BootBannerTest, NoDriverAtAllIsQuiet)
{
    BootBanner::play(currentDriver);
    loop.advance(10s);
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_FALSE(DeviceStore::shared().get("bluetooth", "shouldSendBootingMessage").has_value());
}

} // namespace
