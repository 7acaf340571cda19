#include "vorlen/nimo/Nimo.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/ClearHoldCases.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/SteppedWorkQueue.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using peers::NimoPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using C = NimoCanvasCodec;

// A 24-bit bottom-up BMP of one colour.
std::string bmpBase64(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    Bytes f(54 + static_cast<std::size_t>(stride * h), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<std::uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &f[54 + static_cast<std::size_t>(y * stride + x * 3)];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < f.size(); i += 3) {
        const unsigned v = (f[i] << 16) | ((i + 1 < f.size() ? f[i + 1] : 0) << 8) | (i + 2 < f.size() ? f[i + 2] : 0);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < f.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < f.size() ? a[v & 63] : '=';
    }
    return out;
}

// The driver against simulated glasses whose canvas app answers; encoding runs on the main loop.
class NimoDisplayTest : public ::testing::Test {
protected:
    NimoDisplayTest()
    {
        Nimo::useCanvasWorker(std::make_shared<testing::MainLoopWorkQueue>());
        installDriver();
        peer->advertiseName();
        DeviceManager::shared()->initSGC("NIMO");
        driver = std::dynamic_pointer_cast<Nimo>(DeviceManager::shared()->sgc());
    }
    ~NimoDisplayTest() override
    {
        env.retireDeviceManager();
        Nimo::useCanvasWorker({});
    }

    bool connect()
    {
        driver->connectById("NIMO_A1B2");
        return env.loop().advanceUntil([&] { return driver->firmwareState() == Nimo::FirmwareState::current; }, 20s);
    }
    template <typename T> T await(awaitable<T> task)
    {
        std::optional<T> result;
        asio::co_spawn(env.loop().io(), std::move(task), [&](std::exception_ptr, T value) { result = value; });
        env.loop().poll();
        return *result;
    }
    void await(awaitable<void> task)
    {
        asio::co_spawn(env.loop().io(), std::move(task), asio::detached);
        env.loop().poll();
    }
    void settle() { env.loop().advance(1s); }
    std::vector<Bytes> pagesSent() const
    {
        std::vector<Bytes> pages;
        for (const auto& c : peer->canvasCommands())
            if (c.key == 4)
                pages.emplace_back(c.body.begin() + 4, c.body.end());
        return pages;
    }

    testing::KitTestEnvironment env;
    std::unique_ptr<NimoPeer> peer = std::make_unique<NimoPeer>(env.world(), "NIMO_A1B2");
    std::shared_ptr<Nimo> driver;
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(NimoDisplayTest, TextOfferedBeforeTheCanvasStartsGoesOutAsEnterThenUpdateOnce)
{
    await(driver->sendDoubleTextWall("top", "bottom"));
    ASSERT_TRUE(connect());
    settle();
    const auto expected = C::replace(C::text("top\n\nbottom", 0, 0, 500, 220, 0, 0));
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4));
    EXPECT_EQ(peer->shownPage(), expected);
    EXPECT_EQ(peer->badFrames(), 0);
    EXPECT_THAT(logs, Contains("NIMO: canvas Launch response status=0"));

    // The same page again sends nothing; another one replaces it.
    await(driver->sendTextWall("top\n\nbottom"));
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4));
    driver->clearDisplay();
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4, 4));
    EXPECT_EQ(peer->shownPage(), (Bytes{0, 0, 1}));
}

// As in the app, the encoder runs on its own thread: pages come back to the main loop and only the newest is shown.
// The loop waits in real time for the thread's delivery, and moves virtual time on for the writes.
TEST_F(NimoDisplayTest, PagesEncodedOnTheWorkerThreadReachTheGlasses)
{
    Nimo::useCanvasWorker({});
    ASSERT_TRUE(connect());
    settle();
    const auto shown = [&](const Bytes& page) {
        return env.loop().runUntil([&] {
            env.loop().advance(20ms);
            return peer->shownPage() == page;
        });
    };
    await(driver->sendTextWall("first"));
    EXPECT_TRUE(shown(C::replace(C::text("first", 0, 0, 500, 220, 0, 0))));
    await(driver->sendTextWall("second"));
    await(driver->sendTextWall("third"));
    EXPECT_TRUE(shown(C::replace(C::text("third", 0, 0, 500, 220, 0, 0))));
    EXPECT_EQ(peer->badFrames(), 0);
}

TEST_F(NimoDisplayTest, ScenesUseTheirOwnScopeAndAReplayForcesThemOut)
{
    ASSERT_TRUE(connect());
    settle();
    SceneFrame frame;
    frame.appId = "abc";
    frame.epoch = 12;
    SceneElement rect;
    rect.type = "rect";
    rect.w = 100;
    rect.h = 50;
    frame.elements = {rect};
    await(driver->applySceneFrame(frame));
    settle();
    await(driver->applySceneFrame(frame));
    settle();
    EXPECT_EQ(pagesSent().size(), 2u); // the empty page at the start, then the scene once
    frame.replay = true;
    await(driver->applySceneFrame(frame));
    settle();
    ASSERT_EQ(pagesSent().size(), 3u);
    EXPECT_EQ(pagesSent().back(), C::replace({C::rectangle(0, 0, 100, 50, 1)}));

    // A scene that fails to encode keeps what is shown and logs why.
    SceneElement bad = rect;
    bad.type = "circle";
    frame.elements = {bad};
    await(driver->applySceneFrame(frame));
    settle();
    EXPECT_EQ(pagesSent().size(), 3u);
    EXPECT_THAT(logs, Contains("NIMO: canvas encoding failed; retaining last valid scene: value(\"Invalid canvas "
                               "value\")"));
}

// What the host shows belongs to the glasses: it comes back after they restart and the driver reconnects on its own,
// and after the host connects again through a new driver. The same picture again is then rightly unchanged; the next
// one follows.
TEST_F(NimoDisplayTest, ThePictureComesBackAfterARestartAndAfterTheHostConnectsAgain)
{
    ASSERT_TRUE(connect());
    settle();
    const auto manager = DeviceManager::shared();
    const auto picture = [](std::uint8_t red) {
        return nlohmann::json{{"view", "main"},
                              {"layout", {{"layoutType", "bitmap_view"}, {"data", bmpBase64(8, 8, red, 0, 0)}}}};
    };
    manager->display().displayEvent(picture(255));
    settle();
    const auto shown = peer->shownPage();
    ASSERT_TRUE(shown);
    ASSERT_NE(*shown, C::replace({}));
    const auto canvasUp = [&] {
        const auto current = std::dynamic_pointer_cast<Nimo>(manager->sgc());
        return current && current->firmwareState() == Nimo::FirmwareState::current && peer->canvasEntered();
    };

    peer->restart();
    settle();
    ASSERT_FALSE(peer->shownPage());
    ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
    settle();
    EXPECT_EQ(peer->shownPage(), shown) << "after the driver's own reconnection";

    manager->connectByName("NIMO_A1B2", false);
    ASSERT_TRUE(env.loop().advanceUntil([&] { return manager->sgc() && manager->sgc() != driver; }, 5s));
    ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
    settle();
    EXPECT_EQ(peer->shownPage(), shown) << "after the host's connect";

    const auto updates = pagesSent().size();
    manager->display().displayEvent(picture(255));
    settle();
    EXPECT_EQ(pagesSent().size(), updates);
    manager->display().displayEvent(picture(0));
    settle();
    ASSERT_TRUE(peer->shownPage());
    EXPECT_NE(peer->shownPage(), shown);
    EXPECT_EQ(peer->badFrames(), 0);
}

// A picture the host shows while the glasses are away is what they show once back, sent once; the one before it is
// not sent again, whether the glasses kept it over a dropped link or lost it in a restart.
TEST_F(NimoDisplayTest, APictureShownWhileTheGlassesAreAwayIsShownOnceTheyAreBack)
{
    ASSERT_TRUE(connect());
    settle();
    const auto manager = DeviceManager::shared();
    const auto show = [&](std::uint8_t grey) {
        manager->display().displayEvent(
            {{"view", "main"},
             {"layout", {{"layoutType", "bitmap_view"}, {"data", bmpBase64(8, 8, grey, grey, grey)}}}});
    };
    const auto canvasUp = [&] {
        return driver->firmwareState() == Nimo::FirmwareState::current && peer->canvasEntered();
    };
    show(0);
    settle();
    const auto dark = peer->shownPage();
    show(255);
    settle();
    const auto light = peer->shownPage();
    ASSERT_TRUE(dark && light);
    ASSERT_NE(dark, light);

    const struct {
        const char* away;
        std::function<void()> step;
        std::uint8_t grey;
        const std::optional<Bytes>& expected;
    } cases[] = {
        {"dropped link", [&] { peer->dropLink(); }, 0, dark},
        {"restart", [&] { peer->restart(); }, 255, light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away);
        c.step();
        settle();
        ASSERT_FALSE(driver->fullyBooted());
        show(c.grey);
        const auto updates = pagesSent().size();
        ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
        settle();
        EXPECT_EQ(peer->shownPage(), c.expected);
        const auto pages = pagesSent();
        EXPECT_THAT(std::vector<Bytes>(pages.begin() + static_cast<std::ptrdiff_t>(updates), pages.end()),
                    ElementsAre(*c.expected));
    }
    EXPECT_EQ(peer->badFrames(), 0);
}

// The host's own text or clear, then a picture while the glasses are away: once back they show the picture, sent
// once, not the text or clear before it.
TEST_F(NimoDisplayTest, APictureShownAwayAfterTheHostsTextOrClearIsTheOneShownOnceBack)
{
    ASSERT_TRUE(connect());
    settle();
    auto& display = DeviceManager::shared()->display();
    const auto show = [&](std::uint8_t grey) {
        display.displayEvent(
            {{"view", "main"},
             {"layout", {{"layoutType", "bitmap_view"}, {"data", bmpBase64(8, 8, grey, grey, grey)}}}});
    };
    const auto canvasUp = [&] {
        return driver->firmwareState() == Nimo::FirmwareState::current && peer->canvasEntered();
    };
    show(0);
    settle();
    const auto dark = peer->shownPage();
    ASSERT_TRUE(dark);

    const std::pair<const char*, std::function<void()>> before[] = {
        {"text",
         [&] {
             display.displayText({{"text", "a word from the host"}});
         }},
        {"clear", [&] { display.clearDisplay(); }},
    };
    const std::pair<const char*, std::function<void()>> away[] = {
        {"dropped link", [&] { peer->dropLink(); }},
        {"restart", [&] { peer->restart(); }},
    };
    for (const auto& [what, step] : before)
        for (const auto& [how, goAway] : away) {
            SCOPED_TRACE(std::string(what) + ", " + how);
            show(255);
            settle();
            step();
            settle();
            ASSERT_NE(peer->shownPage(), dark);
            goAway();
            settle();
            ASSERT_FALSE(driver->fullyBooted());
            show(0);
            const auto updates = pagesSent().size();
            ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
            settle();
            EXPECT_EQ(peer->shownPage(), dark);
            const auto pages = pagesSent();
            EXPECT_THAT(std::vector<Bytes>(pages.begin() + static_cast<std::ptrdiff_t>(updates), pages.end()),
                        ElementsAre(*dark));
        }
    EXPECT_EQ(peer->badFrames(), 0);
}

// The host's plain text and its clear go around the views, so the picture the views still hold is no longer what the
// glasses show: showing it again is not skipped as unchanged.
TEST_F(NimoDisplayTest, ThePictureAgainAfterTheHostsTextOrClearIsShown)
{
    ASSERT_TRUE(connect());
    settle();
    auto& display = DeviceManager::shared()->display();
    const nlohmann::json picture = {{"view", "main"},
                                    {"layout", {{"layoutType", "bitmap_view"}, {"data", bmpBase64(8, 8, 255, 0, 0)}}}};
    display.displayEvent(picture);
    settle();
    const auto shown = peer->shownPage();
    ASSERT_TRUE(shown);
    const std::pair<const char*, std::function<void()>> around[] = {
        {"text",
         [&] {
             display.displayText({{"text", "a word from the host"}});
         }},
        {"clear", [&] { display.clearDisplay(); }},
    };
    for (const auto& [what, step] : around) {
        SCOPED_TRACE(what);
        step();
        settle();
        ASSERT_NE(peer->shownPage(), shown);
        display.displayEvent(picture);
        settle();
        EXPECT_EQ(peer->shownPage(), shown);
    }
}

// The host's own clear or text went over the picture: the glasses that restart, or that the host connects again
// through a new driver, are shown that, not the picture the views still hold.
TEST_F(NimoDisplayTest, TheHostsOwnClearOrTextComesBackAfterARestartNotThePicture)
{
    ASSERT_TRUE(connect());
    settle();
    const auto manager = DeviceManager::shared();
    const nlohmann::json picture = {{"view", "main"},
                                    {"layout", {{"layoutType", "bitmap_view"}, {"data", bmpBase64(8, 8, 255, 0, 0)}}}};
    manager->display().displayEvent(picture);
    settle();
    const auto shownPicture = peer->shownPage();
    ASSERT_TRUE(shownPicture);
    const auto canvasUp = [&] {
        const auto current = std::dynamic_pointer_cast<Nimo>(manager->sgc());
        return current && current->firmwareState() == Nimo::FirmwareState::current && peer->canvasEntered();
    };

    // Cleared while the glasses are down.
    peer->restart();
    settle();
    manager->display().clearDisplay();
    ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
    settle();
    EXPECT_EQ(peer->shownPage(), C::replace({}));

    // The host's text, then a restart, then the host's connect.
    manager->display().displayEvent(picture);
    settle();
    ASSERT_EQ(peer->shownPage(), shownPicture);
    manager->display().displayText({{"text", "a word from the host"}});
    settle();
    const auto shownText = peer->shownPage();
    ASSERT_NE(shownText, shownPicture);
    peer->restart();
    settle();
    ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
    settle();
    EXPECT_EQ(peer->shownPage(), shownText) << "after the driver's own reconnection";
    manager->connectByName("NIMO_A1B2", false);
    ASSERT_TRUE(env.loop().advanceUntil([&] { return manager->sgc() && manager->sgc() != driver; }, 5s));
    ASSERT_TRUE(env.loop().advanceUntil(canvasUp, 40s));
    settle();
    EXPECT_EQ(peer->shownPage(), shownText) << "after the host's connect";
    EXPECT_EQ(peer->badFrames(), 0);
}

TEST_F(NimoDisplayTest, BitmapsAreCheckedBeforeQueueingAndDrawnInGrey)
{
    ASSERT_TRUE(connect());
    settle();
    const auto before = peer->canvasCommands().size();
    EXPECT_FALSE(await(driver->displayBitmap(bmpBase64(4, 4, 255, 255, 255), 450, 0, 100, std::nullopt)));
    EXPECT_FALSE(await(driver->displayBitmap("not an image", std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
    settle();
    EXPECT_EQ(peer->canvasCommands().size(), before);
    EXPECT_THAT(logs, Contains("NIMO: displayBitmap failed: value(\"Region exceeds 500x220\")"));
    EXPECT_THAT(logs, Contains("NIMO: displayBitmap failed: value(\"Invalid Base64\")"));

    // x 100 without a width takes the rest of the canvas.
    EXPECT_TRUE(await(driver->displayBitmap(bmpBase64(8, 8, 255, 0, 0), 100, 200, std::nullopt, std::nullopt)));
    settle();
    EXPECT_EQ(peer->shownPage(), C::replace({C::bitmap(100, 200, 400, 20, Bytes(8000, 77))}));
}

TEST_F(NimoDisplayTest, AnUnansweredUpdateRetiresTheTransportAfter45Seconds)
{
    ASSERT_TRUE(connect());
    settle();
    peer->canvasAnswer(4, {.status = std::nullopt});
    await(driver->sendTextWall("hello"));
    env.loop().advance(44s);
    EXPECT_THAT(logs, ::testing::Not(Contains("NIMO: retiring transport: Canvas ACK timeout; reconnect before "
                                              "reusing a command key")));
    env.loop().advance(2s);
    EXPECT_THAT(logs, Contains("NIMO: retiring transport: Canvas ACK timeout; reconnect before reusing a command key"));
}

TEST_F(NimoDisplayTest, NotReadyIsRetriedAfterOneSecond)
{
    ASSERT_TRUE(connect());
    settle();
    peer->canvasAnswerOnce(4, {.status = 7});
    await(driver->sendTextWall("hello"));
    env.loop().advance(500ms);
    EXPECT_THAT(logs, Contains("NIMO: canvas rejected status=7; not a render ACK"));
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4, 4));
    env.loop().advance(1s);
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4, 4, 1, 4));
    EXPECT_EQ(peer->shownPage(), C::replace(C::text("hello", 0, 0, 500, 220, 0, 0)));
}

TEST_F(NimoDisplayTest, CanvasFramesUseTheWriteLengthUpTo512)
{
    peer->peripheral().setMtu(603);
    ASSERT_TRUE(connect());
    settle();
    peer->clearWrites();
    await(driver->sendTextWall(std::string(1500, 'x')));
    settle();
    std::size_t largest = 0;
    for (const auto& w : peer->writesTo(NimoPeer::txUuid()))
        largest = std::max(largest, w.size());
    EXPECT_EQ(largest, 512u);
    EXPECT_EQ(peer->shownPage(), C::replace(C::text(std::string(1500, 'x'), 0, 0, 500, 220, 0, 0)));
}

TEST_F(NimoDisplayTest, PagesWaitWhileTheArmLinkIsDownAndFollowWhenItReturns)
{
    ASSERT_TRUE(connect());
    settle();
    ASSERT_TRUE(peer->sendTwsReport(false));
    settle();
    await(driver->sendTextWall("later"));
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4));
    // The other arm not ready keeps it waiting; a heartbeat with both ready brings the page, after a new enter.
    ASSERT_TRUE(peer->sendHeartbeat(true, false));
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4));
    ASSERT_TRUE(peer->sendHeartbeat(true, true));
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4, 1, 4));
    EXPECT_EQ(peer->shownPage(), C::replace(C::text("later", 0, 0, 500, 220, 0, 0)));
}

TEST_F(NimoDisplayTest, UnpairingStopsTheCanvas)
{
    ASSERT_TRUE(connect());
    settle();
    driver->resetForUnpair({});
    await(driver->sendTextWall("after unpair"));
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4));
}

// The empty page's update as the glasses read it: the message 07 04 07 00, FD 00 00 00, then the page 00 00 01, in one
// canvas frame (flags 0, index 0) whose checksum, CRC-16/CCITT-FALSE of those 11 bytes, is 0x349F.
const Bytes clearFrame = {0xBF, 0x00, 0x0B, 0x00, 0x9F, 0x34, 0x00, 0x00, 0x07, 0x04,
                          0x07, 0x00, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// The factory reset: command 8, key 3, no payload, an acknowledgement asked for; checksum 0x5853.
const Bytes factoryResetFrame = {0xBF, 0x02, 0x04, 0x00, 0x53, 0x58, 0x00, 0x00, 0x08, 0x03, 0x00, 0x00};
constexpr const char* clearNotAcknowledged = "NIMO: clear not acknowledged in time, disconnecting anyway";

// Where the frame stands among the writes to TX, or -1.
std::ptrdiff_t positionOf(const std::vector<Bytes>& writes, const Bytes& frame)
{
    const auto found = std::find(writes.begin(), writes.end(), frame);
    return found == writes.end() ? -1 : found - writes.begin();
}

// The host's connect through the device manager, as the app makes it, then "Hello" shown on the glasses; the kit
// holds the driver, the test only looks.
std::weak_ptr<Nimo> connectAndShowHello(testing::KitTestEnvironment& env, NimoPeer& peer)
{
    const auto manager = DeviceManager::shared();
    manager->connectDevice("NIMO", "NIMO_A1B2");
    const auto current = [&] { return std::dynamic_pointer_cast<Nimo>(manager->sgc()); };
    if (!env.loop().advanceUntil(
            [&] {
                return current() && current()->firmwareState() == Nimo::FirmwareState::current && peer.canvasEntered();
            },
            20s))
        return {};
    env.loop().advance(1s);
    Runtime::shared().spawn(manager->sgc()->sendText("Hello"), "hello");
    env.loop().advance(1s);
    if (peer.shownPage() != C::replace(C::text("Hello", 0, 0, 500, 220, 0, 0)))
        return {};
    return current();
}

// "Hello" on the glasses, then the host's Disconnect or Unpair: the glasses receive the clear's page before their link
// drops, and on Unpair before the factory reset.
TEST_F(NimoDisplayTest, ADisconnectAndAnUnpairClearTheGlassesBeforeTheLinkGoes)
{
    driver.reset();
    for (const auto& c : testing::hostEnds) {
        SCOPED_TRACE(c.name);
        const auto manager = DeviceManager::shared();
        const auto weak = connectAndShowHello(env, *peer);
        ASSERT_FALSE(weak.expired());
        peer->clearWrites();
        logs.clear();
        c.end(*manager);
        // The kit says the glasses are disconnected once the clear has reached them.
        const auto saidDisconnected = [&] { return std::count(logs.begin(), logs.end(), "MAN: Device disconnected"); };
        ASSERT_TRUE(env.loop().advanceUntil([&] { return saidDisconnected() > 0; }, 3s));
        {
            const auto written = peer->writesTo(NimoPeer::txUuid());
            EXPECT_EQ(std::count(written.begin(), written.end(), clearFrame), 1) << "said before the clear went out";
        }
        env.loop().advance(3s);
        EXPECT_EQ(saidDisconnected(), 1);
        EXPECT_FALSE(peer->isConnected());
        const auto writes = peer->writesTo(NimoPeer::txUuid());
        EXPECT_EQ(std::count(writes.begin(), writes.end(), clearFrame), 1);
        EXPECT_EQ(peer->shownPage(), (Bytes{0, 0, 1}));
        if (c.unpair) {
            ASSERT_NE(positionOf(writes, factoryResetFrame), -1);
            EXPECT_LT(positionOf(writes, clearFrame), positionOf(writes, factoryResetFrame));
            EXPECT_THAT(logs, Contains("NIMO: factory reset acknowledged=true"));
        }
        EXPECT_THAT(logs, ::testing::Not(Contains(clearNotAcknowledged)));
        EXPECT_TRUE(weak.expired()) << "the kit lets go of the driver once its link is gone";
        EXPECT_EQ(peer->badFrames(), 0);
    }
}

// Glasses that stop answering the canvas hold a Disconnect or an Unpair no longer than its bound, with one line
// logged; glasses that go away meanwhile, or a driver the kit makes for the next connect, end the wait at once.
TEST_F(NimoDisplayTest, TheWaitForTheClearEndsAtItsBoundOrAtOnce)
{
    driver.reset();
    enum class Meanwhile { nothing, glassesGone, anotherDriver };
    const struct {
        const char* name;
        bool unpair;
        Meanwhile meanwhile;
        Clock::duration linkEndsBy;
        bool logged;
    } cases[] = {
        {"disconnect, glasses stopped answering", false, Meanwhile::nothing, 1s + 20ms, true},
        {"unpair, glasses stopped answering", true, Meanwhile::nothing, 1s + 50ms, true},
        {"disconnect, glasses gone meanwhile", false, Meanwhile::glassesGone, 120ms, false},
        {"unpair, glasses gone meanwhile", true, Meanwhile::glassesGone, 120ms, false},
        {"disconnect, then the host connects again", false, Meanwhile::anotherDriver, 120ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manager = DeviceManager::shared();
        const auto weak = connectAndShowHello(env, *peer);
        ASSERT_FALSE(weak.expired());
        peer->canvasAnswer(4, {.status = std::nullopt});
        peer->clearWrites();
        logs.clear();
        const auto start = Clock::now();
        if (c.unpair)
            Runtime::shared().spawn(manager->unpair(), "unpair");
        else
            manager->disconnect();
        const auto linked = [&] {
            const auto old = weak.lock();
            return old && old->getConnectedBluetoothName();
        };
        // Held while the clear may still be acknowledged.
        env.loop().advance(100ms);
        EXPECT_TRUE(linked());
        EXPECT_TRUE(peer->isConnected());
        if (c.meanwhile == Meanwhile::glassesGone)
            peer->dropLink();
        if (c.meanwhile == Meanwhile::anotherDriver)
            manager->connectDevice("NIMO", "NIMO_A1B2");
        EXPECT_TRUE(env.loop().advanceUntil([&] { return !linked(); }, 10s));
        EXPECT_LE(Clock::now() - start, c.linkEndsBy);
        EXPECT_EQ(
            std::count(logs.begin(), logs.end(),
                       c.unpair ? "NIMO: clear not acknowledged in time, unpairing anyway" : clearNotAcknowledged),
            c.logged ? 1 : 0);
        const auto writes = peer->writesTo(NimoPeer::txUuid());
        EXPECT_EQ(std::count(writes.begin(), writes.end(), clearFrame), 1);
        if (c.unpair) {
            EXPECT_EQ(positionOf(writes, factoryResetFrame) != -1, c.meanwhile == Meanwhile::nothing);
        }
        if (c.meanwhile == Meanwhile::anotherDriver) {
            // The driver let go leaves the new one's state alone, and the new one connects.
            EXPECT_EQ(DeviceStore::shared().get("glasses", "connectionState"), "CONNECTING");
            EXPECT_TRUE(env.loop().advanceUntil(
                [&] { return DeviceStore::shared().get("glasses", "fullyBooted") == true; }, 20s));
            manager->disconnect();
        }
        peer->canvasAnswer(4, {.status = 0});
        env.loop().advance(6s);
        EXPECT_FALSE(peer->isConnected());
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(NimoDisplayTest, ExitQuitsTheCanvasApp)
{
    ASSERT_TRUE(connect());
    settle();
    driver->exit();
    settle();
    EXPECT_THAT(peer->canvasKeys(), ElementsAre(1, 4, 3));
    EXPECT_FALSE(peer->canvasEntered());
}

} // namespace
} // namespace vorlen::nimo
