/*
 * Runs the G2 driver against a simulated pair of glasses and compares what the arms received with
 * the driver's own containers, its log lines and the values in the device store. Work moves on
 * when a test advances the event loop, so a test issues a call, advances the loop and then reads
 * messages. Some tests talk to the fixture's driver directly, after connect() has booted it and
 * emptied the message lists. Others go through the device manager, because they check what the kit
 * restores after a disconnect, a dropped link or a restart. A few never connect and look at the
 * driver's container model alone.
 */
#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2TestPictures.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/g2/display/G2Bitmap.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using peers::g2::Fields;
using peers::g2::G2ArmPeer;
using peers::g2::G2PeerMessage;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// RidaRaz commands as the glasses read them.
enum Cmd : std::int32_t {
    // An unscoped enum, so its values compare directly with the integer that varint(1) returns.
    // pageTexts() and pageImages() test for createPage with a literal 0 and have to follow if this
    // value changes.
    createPage = 0,
    image = 3,
    text = 5,
    rebuildPage = 7,
    shutdown = 9,
    audio = 15,
    imu = 19,
};

using test::base64;
using test::picture;

// Gives -1 both for a missing field and for one of another type, so a test that expects 0 also
// proves that the field was sent. Checks written as "<= 0" accept an absent field as well.
std::int32_t intField(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    return it != fields.end() && std::holds_alternative<std::int32_t>(it->second) ? std::get<std::int32_t>(it->second)
                                                                                  : -1;
}

std::string textField(const Fields& fields, int field)
{
    const auto it = fields.find(field);
    if (it == fields.end() || !std::holds_alternative<Bytes>(it->second))
        return "<none>";
    const auto& bytes = std::get<Bytes>(it->second);
    return std::string(bytes.begin(), bytes.end());
}

class G2DisplayTest : public ::testing::Test {
protected:
    // The fixed offset of two hours keeps local times independent of the zone of the machine
    // running the tests. The pair has to advertise before connectById() can find it.
    G2DisplayTest()
    {
        pair.advertise();
        driver->setZoneOffset([](std::int64_t) { return 7200; });
    }

    // Boots the pair and then empties both message lists, so the counts in a test start at zero.
    // The assertion leaves this helper alone on failure; the calling test carries on and fails in
    // its own checks.
    void connect()
    {
        driver->connectById(pair.serial());
        ASSERT_TRUE(env.loop().advanceUntil(
            [] {
                const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
                return v && v->is_boolean() && v->get<bool>();
            },
            5s));
        // Lets the traffic that trails the boot arrive first; otherwise it would land after the
        // lists are cleared and upset the counts.
        env.loop().advance(300ms);
        pair.right().clearMessages();
        pair.left().clearMessages();
    }

    // Starts the coroutine and turns the loop until its result is there or the limit has passed.
    // On a timeout the test is marked as failed but goes on with a default-constructed T, so T
    // needs a default constructor.
    template <class T> T run(awaitable<T> op, Clock::duration limit = 20s)
    {
        // Shared with the coroutine, because after a timeout the coroutine may still finish and
        // write its result when this frame is gone.
        auto result = std::make_shared<std::optional<T>>();
        // The operation and the result pointer are passed as parameters, which a coroutine keeps
        // in its own frame. Captures would live in the lambda object, a temporary that is gone
        // once this statement ends.
        Runtime::shared().spawn([](awaitable<T> op, std::shared_ptr<std::optional<T>> out) -> awaitable<void> {
            *out = co_await std::move(op);
        }(std::move(op), result));
        EXPECT_TRUE(env.loop().advanceUntil([&] { return result->has_value(); }, limit));
        return result->value_or(T{});
    }
    // For operations without a result a flag stands in for the value. Overload resolution prefers
    // this plain function to the template for awaitable<void>, for which std::optional<void> could
    // not be formed.
    void run(awaitable<void> op, Clock::duration limit = 20s)
    {
        auto done = std::make_shared<bool>(false);
        Runtime::shared().spawn([](awaitable<void> op, std::shared_ptr<bool> out) -> awaitable<void> {
            co_await std::move(op);
            *out = true;
        }(std::move(op), done));
        EXPECT_TRUE(env.loop().advanceUntil([&] { return *done; }, limit));
    }

    // The RidaRaz messages the right arm received with that command.
    std::vector<G2PeerMessage> ridaRaz(std::int32_t command) const
    {
        // Field 1 of a message on service 0xE0 carries the command. The matches are copied into a
        // new list, in the order in which messagesFor() gives them.
        std::vector<G2PeerMessage> list;
        for (const auto& m : const_cast<G2DisplayTest*>(this)->pair.right().messagesFor(0xE0))
            if (m.varint(1) == command)
                list.push_back(m);
        return list;
    }
    // The page sits in field 3 of a create message and in field 7 of a rebuild message, with its
    // text containers repeated under field 3. Any other command would be read as a rebuild, so
    // pass page messages only.
    std::vector<Fields> pageTexts(const G2PeerMessage& m) const { return m.repeated(m.varint(1) == 0 ? 3 : 7, 3); }
    // Same lookup as pageTexts(), but the picture containers are repeated under field 4 of the
    // page.
    std::vector<Fields> pageImages(const G2PeerMessage& m) const { return m.repeated(m.varint(1) == 0 ? 3 : 7, 4); }
    std::vector<G2PeerMessage> service(std::uint8_t id) { return pair.right().messagesFor(id); }

    // Declared first, so it is built before the pair that joins its world and before the driver
    // that takes its host from the device manager, and it is destroyed after both.
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    std::shared_ptr<G2> driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
};

// ---- text and the page

TEST_F(G2DisplayTest, ATextWallCreatesThePageThenSendsTwoUpdates)
{
    connect();
    run(driver->sendTextWall("hello\n\nworld"));
    env.loop().advance(2s);

    const auto pages = ridaRaz(createPage);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(ridaRaz(rebuildPage).empty());
    const auto texts = pageTexts(pages[0]);
    // One call to sendTextWall() yields two containers on the page: evt-0, which the driver adds
    // by itself and which is not in textContainers(), and the one with the text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(textField(texts[0], 10), "evt-0");
    EXPECT_EQ(intField(texts[0], 11), 1);
    EXPECT_EQ(intField(texts[0], 3), 1);
    EXPECT_EQ(textField(texts[1], 10), "text-1");
    // Fields 1 to 4 are x, y, width and height, here the full 576 by 288 page, and field 8 is the
    // padding.
    EXPECT_EQ((std::array{intField(texts[1], 1), intField(texts[1], 2), intField(texts[1], 3), intField(texts[1], 4),
                          intField(texts[1], 8)}),
              (std::array{0, 0, 576, 288, 4}));
    // The empty line between the two words gets a zero-width space, so no two line breaks follow
    // each other directly.
    EXPECT_EQ(textField(texts[1], 12), "hello\n\u200B\nworld");

    const auto updates = ridaRaz(text);
    // Every text change is sent twice; the container counts this down in pendingSends. Tests that
    // count updates therefore expect two for each text.
    ASSERT_EQ(updates.size(), 2u);
    const auto update = *updates[0].nested(9);
    EXPECT_EQ(intField(update, 1), 1);
    // The length is in bytes, not characters: 5 + 1 + 3 + 1 + 5 = 15, since U+200B takes three
    // bytes in UTF-8. The log line below reports the same 15.
    EXPECT_EQ(intField(update, 4), static_cast<std::int32_t>(std::string("hello\n\u200B\nworld").size()));
    EXPECT_TRUE(log.contains("G2: updateText id=1 rect=0,0 576x288 bytes=15 content=\"hello\\n\\u{200B}\\nworld\""));

    // The same rectangle again: two more updates and no page message.
    run(driver->sendText("again"));
    env.loop().advance(1s);
    EXPECT_EQ(ridaRaz(text).size(), 4u);
    // The sum over all three page commands is still the single create message from the start, so
    // the second text left the page alone.
    EXPECT_EQ(ridaRaz(createPage).size() + ridaRaz(rebuildPage).size() + ridaRaz(shutdown).size(), 1u);

    // A new rectangle shuts the page down, waits 300 ms and creates it again with every container.
    run(driver->sendPositionedText("corner", 10, 10, 100, 50, 1, 2));
    env.loop().advance(2s);
    ASSERT_EQ(ridaRaz(shutdown).size(), 1u);
    const auto recreated = ridaRaz(createPage);
    ASSERT_EQ(recreated.size(), 2u);
    EXPECT_GE(recreated[1].at - ridaRaz(shutdown)[0].at, 300ms);
    // Three containers: evt-0, the full-screen text and the new corner text. A recreated page has
    // to list the old ones too, as the shutdown took them away.
    EXPECT_EQ(pageTexts(recreated[1]).size(), 3u);
}

TEST_F(G2DisplayTest, TextRectanglesAreClampedAndASeventhEvictsTheOldest)
{
    // Positions are held to a page 288 high with a minimum height of 40: y 300 becomes 248 = 288 -
    // 40, height 10 becomes 40, and height 500 at y 100 becomes 188 = 288 - 100. The x of -5 and
    // the width of 900 pass through unchanged.
    struct Case {
        std::optional<std::int32_t> y, height;
        std::int32_t wantY, wantHeight;
    };
    for (const auto& c :
         std::vector<Case>{{300, std::nullopt, 248, 40}, {-10, 100, 0, 100}, {0, 10, 0, 40}, {100, 500, 100, 188}}) {
        run(driver->sendTextAt("t", -5, c.y, 900, c.height, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        const auto& last = driver->textContainers().back();
        EXPECT_EQ((std::array{last.x, last.y, last.width, last.height}), (std::array{-5, c.wantY, 900, c.wantHeight}));
    }
    // The four cases above made containers 1 to 4, and these calls add 5, 6 and a seventh. With
    // room for six, container 1 goes, and its freed id is given to the newcomer, hence front id 2
    // and back id 1.
    for (std::int32_t i = 0; i < 3; ++i)
        run(driver->sendPositionedText("p", 0, 40 * i, 50 + i, 40, 0, 0));
    ASSERT_EQ(driver->textContainers().size(), 6u);
    EXPECT_EQ(driver->textContainers().front().id, 2);
    EXPECT_EQ(driver->textContainers().back().id, 1);
    EXPECT_TRUE(log.contains("G2: evicting oldest text container 1"));
    // Seven additions for six containers left: the evicted one was added too, and none of the
    // rectangles matched an earlier one.
    EXPECT_EQ(log.count("G2: sendText() - added text container"), 7u);
}

TEST_F(G2DisplayTest, TextWhileThePageIsDownIsBufferedAndTheNativeDashboardDropsIt)
{
    // No connection is made here, so the page stays down throughout. The first text adds the
    // container; the three that follow overwrite its content, and only the last one is kept for
    // later.
    run(driver->sendTextWall("one"));
    for (const auto* t : {"two", "three", "four"})
        run(driver->sendTextWall(t));
    EXPECT_EQ(log.count("G2: sendText() - page down, buffering latest content for container 1"), 3u);
    EXPECT_EQ(driver->textContainers().at(0).content, "four");

    // With the native dashboard in use and showing, text is refused before it reaches the model:
    // the content stays "four" and the positioned text adds no container.
    DeviceStore::shared().apply("bluetooth", "use_native_dashboard", true);
    driver->showDashboard();
    run(driver->sendTextWall("lost"));
    run(driver->sendPositionedText("lost", 1, 1, 10, 40, 0, 0));
    EXPECT_EQ(driver->textContainers().size(), 1u);
    EXPECT_EQ(driver->textContainers().at(0).content, "four");
}

TEST_F(G2DisplayTest, ATextLongerThanOneMessageIsCutAtACharacterBoundary)
{
    connect();
    std::string longText;
    // Ends at exactly 70,000 bytes, since 35,000 characters of two bytes each are appended; the
    // log line below names that size.
    while (longText.size() < 70'000)
        longText += "\xC3\xA9"; // é, two bytes
    run(driver->sendTextWall(longText));
    const auto& content = driver->textContainers().at(0).content;
    EXPECT_LE(content.size(), EvenBLETransport::MAX_MESSAGE_PAYLOAD);
    EXPECT_GT(content.size(), 59'000u);
    // Each character takes two bytes, so an odd size would mean the cut had split one. The lower
    // bound above guards against cutting away far more than needed.
    EXPECT_EQ(content.size() % 2, 0u);
    EXPECT_EQ(log.count("G2: text of 70000 bytes cut to"), 1u);
    env.loop().advance(10s);
    const auto updates = ridaRaz(text);
    // The text itself still goes out in its own two updates, which fit after the cut, although the
    // page message that would carry it as well does not.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(intField(*updates[0].nested(9), 4), static_cast<std::int32_t>(content.size()));
    // The page message carries the whole text too and is refused, never sent with a wrapped count.
    EXPECT_TRUE(ridaRaz(createPage).empty());
    EXPECT_TRUE(log.contains("exceeds what one message carries, not sent"));
    EXPECT_EQ(pair.right().crcFailures(), 0u);
}

TEST_F(G2DisplayTest, ClearDisplayBlanksTextAndPurgesPositionedContainers)
{
    connect();
    run(driver->sendTextWall("wall"));
    env.loop().advance(2s);
    pair.right().clearMessages();

    // Only the full-screen container: blanked, sent twice, nothing removed, no rebuild.
    driver->clearDisplay();
    env.loop().advance(1s);
    EXPECT_EQ(driver->textContainers().size(), 1u);
    ASSERT_EQ(ridaRaz(text).size(), 2u);
    // Blanking sends a line break as content, not an empty string, and counts as a text change
    // like any other, with its two updates.
    EXPECT_EQ(textField(*ridaRaz(text)[0].nested(9), 5), "\n");
    EXPECT_TRUE(ridaRaz(shutdown).empty());

    // Two positioned texts join the full-screen one. Clearing treats them differently: the
    // positioned containers are taken out of the model, while the full-screen container stays and
    // is blanked.
    run(driver->drawLayoutText("a", 10, 10, 100, 40, 0, 0, "a", "app"));
    run(driver->drawLayoutText("b", 10, 60, 100, 40, 0, 0, "b", "app"));
    env.loop().advance(2s);
    pair.right().clearMessages();
    driver->clearDisplay();
    env.loop().advance(2s);
    EXPECT_EQ(driver->textContainers().size(), 1u);
    // The map from elements to containers has to be emptied with the purge; an entry left behind
    // would point at a container that no longer exists.
    EXPECT_TRUE(driver->sceneTextByElement().empty());
    EXPECT_TRUE(log.contains("G2: clearDisplay() — purging 2 positioned husk container(s), one rebuild"));
    // Blank text is not pending content, so the page stays down.
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
    EXPECT_TRUE(ridaRaz(createPage).empty());
    EXPECT_FALSE(driver->pageCreated());
}

// ---- pictures

TEST_F(G2DisplayTest, APictureIsStoredSentInFragmentsAndReused)
{
    connect();
    // Without a position or size the driver chooses the rectangle. The width of 200 is centred on
    // the 576-wide page, (576 - 200) / 2 = 188; the y of 44 is not the vertical middle, which
    // would be 94.
    EXPECT_TRUE(run(driver->displayBitmap(picture(200, 100), std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
    env.loop().advance(3s);
    ASSERT_EQ(driver->imageContainers().size(), 1u);
    const auto& c = driver->imageContainers()[0];
    EXPECT_EQ((std::array{c.id, c.x, c.y, c.width, c.height}), (std::array{10, 188, 44, 200, 100}));
    // A BMP with 4 bits per pixel: 14 + 40 bytes of headers, 16 palette entries of 4 bytes, and
    // 100 rows of 100 bytes, so 118 + 10,000 = 10,118.
    EXPECT_EQ(c.bmpData.size(), 10118u);
    // Dirty marks a picture that still has to be sent; it is cleared once the transfer has gone
    // through.
    EXPECT_FALSE(c.dirty);
    ASSERT_EQ(ridaRaz(createPage).size(), 1u);
    EXPECT_EQ(pageImages(ridaRaz(createPage)[0]).size(), 1u);
    const auto fragments = ridaRaz(image);
    ASSERT_EQ(fragments.size(), 3u);
    std::vector<std::int32_t> sizes;
    for (const auto& f : fragments) {
        const auto fields = *f.nested(5);
        EXPECT_EQ(intField(fields, 3), 1);     // session
        EXPECT_EQ(intField(fields, 4), 10118); // total
        sizes.push_back(intField(fields, 7));
    }
    // Fragments hold up to 4096 bytes and the last takes the rest: 4096 + 4096 + 1926 = 10,118,
    // the total that each fragment also carries in field 4.
    EXPECT_THAT(sizes, ElementsAre(4096, 4096, 1926));

    // The same rectangle again reuses the container and, with the page up, needs no page message.
    EXPECT_TRUE(run(driver->displayBitmap(picture(200, 100, 0), 188, 44, 200, 100)));
    env.loop().advance(2s);
    EXPECT_EQ(driver->imageContainers().size(), 1u);
    EXPECT_EQ(ridaRaz(createPage).size() + ridaRaz(rebuildPage).size() + ridaRaz(shutdown).size(), 1u);
    EXPECT_EQ(ridaRaz(image).size(), 6u);

    // Two different failures: this text is not base64 at all, while the next call passes valid
    // base64 whose three bytes are no image. Both return false and leave their own log line.
    EXPECT_FALSE(run(driver->displayBitmap("not base64!", 0, 0, 10, 10)));
    EXPECT_TRUE(log.contains("G2: failed to decode base64"));
    EXPECT_FALSE(run(driver->displayBitmap(base64({1, 2, 3}), 0, 0, 10, 10)));
    EXPECT_TRUE(log.contains("G2: convertToG2Bmp - could not decode image"));
    EXPECT_TRUE(log.contains("G2: failed to convert image to BMP"));
}

// The kit's own driver of the pair, as the host reaches it through the device manager, up and settled.
std::shared_ptr<G2> connectThroughTheKit(testing::KitTestEnvironment& env, peers::g2::G2PairPeer& pair)
{
    // From here the device manager owns the driver in use, while the fixture's own driver member
    // stays unconnected. Tests that come this way read the glasses or the store, not that member.
    installDriver();
    DeviceManager::shared()->initSGC("Even Realities G2");
    auto g2 = std::dynamic_pointer_cast<G2>(DeviceManager::shared()->sgc());
    // The cast gives null when the manager's driver is missing or is not a G2. Callers check the
    // returned pointer and then drop it, as the manager holds on to the driver.
    if (!g2)
        return nullptr;
    g2->connectById(pair.serial());
    const auto booted = [] {
        const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
        return v && v->is_boolean() && v->get<bool>();
    };
    if (!env.loop().advanceUntil(booted, 5s))
        return nullptr;
    // Booted is not yet settled: whatever the kit sends once the glasses are ready has time to
    // finish, so it does not mix with what a test does next.
    env.loop().advance(5s);
    return g2;
}

bool booted()
{
    // A missing value or one of another type counts as not booted. Tests use this both to wait for
    // the glasses and to prove that a drop or restart was noticed.
    const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
    return v && v->is_boolean() && v->get<bool>();
}

// What the host showed while the glasses were away is what they show once back, the picture sent once, whether
// they kept their page over a dropped link or lost it in a restart.
TEST_F(G2DisplayTest, APictureShownWhileTheGlassesAreAwayIsShownOnceTheyAreBack)
{
    ASSERT_TRUE(connectThroughTheKit(env, pair));
    auto& display = DeviceManager::shared()->display();
    const auto show = [&](std::uint8_t grey) {
        // Takes the host's path through the display layer instead of calling the driver, because
        // the kit's memory of the last view is what has to bring the picture back.
        display.displayEvent(
            {{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", picture(200, 100, grey)}}}});
    };
    const auto shown = [&]() -> Bytes {
        const auto& page = pair.right().page();
        // Empty unless the right arm holds a page with exactly one picture, so a lost page or a
        // second picture fails the comparison with a reference.
        return page && page->pictures.size() == 1 ? page->pictures.begin()->second : Bytes{};
    };
    show(0);
    env.loop().advance(3s);
    const auto dark = shown();
    show(255);
    env.loop().advance(3s);
    const auto light = shown();
    // The two reference pictures come from the glasses themselves. Both have to exist and differ,
    // or the comparisons below could pass with nothing shown or with the older picture.
    ASSERT_FALSE(dark.empty());
    ASSERT_FALSE(light.empty());
    ASSERT_NE(dark, light);

    // Each case asks for the picture that is not on the glasses at that moment: light is showing
    // when the first starts, then dark, then light. A picture that merely survived would therefore
    // not pass.
    const struct {
        const char* away;
        std::function<void()> step;
        std::uint8_t grey;
        const Bytes& expected;
        // The last case shows 255 and then 0 while away; the later one has to win and the earlier
        // one must not be sent at all.
        std::optional<std::uint8_t> before = std::nullopt; // a picture shown away before the last one
    } cases[] = {
        {"dropped link", [&] { pair.right().dropLink(); }, 0, dark},
        {"restart",
         [&] {
             pair.left().restart();
             pair.right().restart();
         },
         255, light},
        {"dropped link, two pictures", [&] { pair.right().dropLink(); }, 0, dark, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away);
        c.step();
        // Gives the kit time to notice that the link has gone; the pictures that follow must be
        // shown to glasses known to be away.
        env.loop().advance(100ms);
        ASSERT_FALSE(booted());
        if (c.before)
            show(*c.before);
        show(c.grey);
        // Cleared while the glasses are still away, so the fragments counted below all belong to
        // the return.
        pair.right().clearMessages();
        ASSERT_TRUE(env.loop().advanceUntil(booted, 40s));
        env.loop().advance(5s);
        EXPECT_EQ(shown(), c.expected);
        std::size_t transfers = 0;
        // Field 6 is the fragment number, and a transfer begins at 0. Counting the fragments with
        // 0, or with the field absent, counts whole transfers: the three fragments of one picture
        // add 1.
        for (const auto& fragment : ridaRaz(image))
            transfers += intField(*fragment.nested(5), 6) <= 0 ? 1 : 0;
        EXPECT_EQ(transfers, 1u);
    }
    EXPECT_EQ(pair.right().crcFailures(), 0u);
}

// The host's own text or clear, then a picture while the glasses are away: the picture is what they show once back,
// transferred once, though the kit's ready step and the driver's own request both ask for it.
TEST_F(G2DisplayTest, APictureShownAwayAfterTheHostsTextOrClearIsTheOneShownOnceBack)
{
    ASSERT_TRUE(connectThroughTheKit(env, pair));
    auto& display = DeviceManager::shared()->display();
    const auto show = [&](std::uint8_t grey) {
        display.displayEvent(
            {{"view", "main"}, {"layout", {{"layoutType", "bitmap_view"}, {"data", picture(200, 100, grey)}}}});
    };
    const auto shown = [&]() -> Bytes {
        const auto& page = pair.right().page();
        return page && page->pictures.size() == 1 ? page->pictures.begin()->second : Bytes{};
    };
    show(0);
    env.loop().advance(3s);
    const auto dark = shown();
    ASSERT_FALSE(dark.empty());

    // What the host did last before the glasses went away. Each of these replaces the picture as
    // the current view, and neither may come back in place of the picture shown later.
    const std::pair<const char*, std::function<void()>> before[] = {
        {"text",
         [&] {
             display.displayText({{"text", "a word from the host"}});
         }},
        {"clear", [&] { display.clearDisplay(); }},
    };
    const std::pair<const char*, std::function<void()>> away[] = {
        {"dropped link", [&] { pair.right().dropLink(); }},
        {"restart",
         [&] {
             pair.left().restart();
             pair.right().restart();
         }},
    };
    // Runs all four combinations of text or clear with a dropped link or a restart, on one
    // connection that each round brings back.
    for (const auto& [what, step] : before)
        for (const auto& [how, goAway] : away) {
            SCOPED_TRACE(std::string(what) + ", " + how);
            // Puts the light picture up first, so that the dark one expected at the end cannot be
            // left over from the previous round.
            show(255);
            env.loop().advance(3s);
            ASSERT_NE(shown(), dark);
            step();
            env.loop().advance(2s);
            goAway();
            env.loop().advance(100ms);
            ASSERT_FALSE(booted());
            show(0);
            pair.right().clearMessages();
            ASSERT_TRUE(env.loop().advanceUntil(booted, 40s));
            env.loop().advance(5s);
            EXPECT_EQ(shown(), dark);
            std::size_t transfers = 0;
            for (const auto& fragment : ridaRaz(image))
                transfers += intField(*fragment.nested(5), 6) <= 0 ? 1 : 0;
            // Two parts of the kit may both request the picture on return; a second transfer would
            // show up here as 2 although the screen looks right.
            EXPECT_EQ(transfers, 1u);
        }
    EXPECT_EQ(pair.right().crcFailures(), 0u);
}
// The host's text comes back on glasses that restarted, also a text it showed while they were away.
TEST_F(G2DisplayTest, TheHostsTextComesBackAfterARestart)
{
    ASSERT_TRUE(connectThroughTheKit(env, pair));
    auto& display = DeviceManager::shared()->display();
    // Joins the texts of all containers on the page, so a leftover text next to the expected one
    // makes the comparison fail. No page gives an empty string.
    const auto shownText = [&]() -> std::string {
        const auto& page = pair.right().page();
        std::string all;
        if (page)
            for (const auto& [id, text] : page->texts)
                all += text;
        return all;
    };
    const auto restart = [&] {
        pair.left().restart();
        pair.right().restart();
        env.loop().advance(100ms);
    };
    display.displayText({{"text", "before"}});
    env.loop().advance(2s);
    ASSERT_EQ(shownText(), "before");
    // Both rounds share one connection. In the second, "before" is still the last text until the
    // host replaces it while the glasses are away, so showing the old text would fail.
    for (const bool whileAway : {false, true}) {
        SCOPED_TRACE(whileAway ? "shown while away" : "shown before");
        restart();
        ASSERT_FALSE(booted());
        if (whileAway)
            display.displayText({{"text", "while away"}});
        ASSERT_TRUE(env.loop().advanceUntil(booted, 40s));
        env.loop().advance(5s);
        EXPECT_EQ(shownText(), whileAway ? "while away" : "before");
    }
}

// The host's Disconnect or Unpair clears the glasses, and what they showed stays cleared through the next connect; a
// dropped link clears nothing, so the text comes back once the glasses are.
TEST_F(G2DisplayTest, TheHostsTextStaysClearedAfterDisconnectOrUnpairAndComesBackAfterADroppedLink)
{
    const std::string hello = "Hello from Vorlen Bluetooth SDK";
    // Searches the raw payload, so the text is found in a page message as well as in a text
    // update, without knowing the field it sits in.
    const auto carriesHello = [&](const G2PeerMessage& m) {
        return std::search(m.payload.begin(), m.payload.end(), hello.begin(), hello.end()) != m.payload.end();
    };
    // The disconnect is a plain call, while unpair() is a coroutine and has to be spawned to run;
    // its work is then done by the loop.
    const struct {
        const char* how;
        std::function<void(DeviceManager&)> away;
        bool shownAgain;
    } cases[] = {
        {"disconnect", [](DeviceManager& m) { m.disconnect(); }, false},
        {"unpair", [](DeviceManager& m) { Runtime::shared().spawn(m.unpair(), "unpair"); }, false},
        {"dropped link", [&](DeviceManager&) { pair.right().dropLink(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Every round connects anew through the kit, as the rounds before it ended with a
        // disconnect.
        ASSERT_TRUE(connectThroughTheKit(env, pair));
        const auto manager = DeviceManager::shared();
        manager->display().displayText({{"text", hello}});
        env.loop().advance(2s);
        // Makes sure the text did reach the glasses before they go; without this, the two cases
        // that expect it to be absent could pass for the wrong reason.
        ASSERT_TRUE(std::any_of(pair.right().messages().begin(), pair.right().messages().end(), carriesHello));
        c.away(*manager);
        env.loop().advance(100ms);
        ASSERT_FALSE(booted());
        pair.right().clearMessages();
        // After Disconnect or Unpair the pair comes back when the host asks for it. After a
        // dropped link no such request is made, and the kit has to reconnect by itself.
        if (!c.shownAgain)
            manager->connectDevice("Even Realities G2", pair.serial());
        ASSERT_TRUE(env.loop().advanceUntil(booted, 40s));
        env.loop().advance(10s);
        // The page lives on the right arm.
        const auto& sent = pair.right().messages();
        EXPECT_EQ(std::any_of(sent.begin(), sent.end(), carriesHello), c.shownAgain);
        // Clears the text and ends the link, so the next round does not start from this one's
        // state.
        manager->disconnect();
        env.loop().advance(1s);
    }
}

TEST_F(G2DisplayTest, FragmentBoundariesAndSessionIds)
{
    connect();
    struct Case {
        std::size_t size;
        std::vector<std::int32_t> fragments;
    };
    // A picture of exactly 4096 bytes is one fragment with no empty one after it, one byte more
    // makes a second fragment of size 1, and an empty picture sends nothing.
    for (const auto& c : std::vector<Case>{{4096, {4096}}, {4097, {4096, 1}}, {0, {}}}) {
        pair.right().clearMessages();
        run(driver->sendImageData(10, "img-10", Bytes(c.size, 0x11)));
        std::vector<std::int32_t> sizes;
        for (const auto& f : ridaRaz(image)) {
            sizes.push_back(intField(*f.nested(5), 7));
            EXPECT_EQ(intField(*f.nested(5), 4), static_cast<std::int32_t>(c.size));
        }
        EXPECT_EQ(sizes, c.fragments) << c.size;
    }
    // Two sessions used so far; session ids run to 255 and then wrap to 0.
    for (int i = 0; i < 253; ++i)
        run(driver->sendImageData(10, "img-10", Bytes(1, 0)));
    pair.right().clearMessages();
    // The first two sizes took sessions 1 and 2, the empty picture took none, and the loop took 3
    // to 255. This send is therefore the one after 255.
    run(driver->sendImageData(10, "img-10", Bytes(1, 0)));
    ASSERT_EQ(ridaRaz(image).size(), 1u);
    EXPECT_EQ(intField(*ridaRaz(image)[0].nested(5), 3), 0);
}

TEST_F(G2DisplayTest, AMissingAcknowledgementRetriesThreeSessionsThenGivesUp)
{
    connect();
    // The right arm still receives the fragments but no longer acknowledges pictures.
    pair.right().imageAnswer = G2ArmPeer::ImageAnswer::silence;
    const auto started = Clock::now();
    run(driver->sendImageData(10, "img-10", Bytes(5000, 0x22)));
    // Three attempts take at least 6 s together, so the driver waits about 2 s for each
    // acknowledgement before it starts over.
    EXPECT_GE(Clock::now() - started, 6s);
    const auto fragments = ridaRaz(image);
    // 5000 bytes need two fragments, yet only the first of each attempt is seen: the second waits
    // for an acknowledgement, and a retry starts again at fragment 0 under a new session.
    ASSERT_EQ(fragments.size(), 3u);
    std::vector<std::int32_t> sessions;
    for (const auto& f : fragments) {
        sessions.push_back(intField(*f.nested(5), 3));
        EXPECT_EQ(intField(*f.nested(5), 6), 0);
    }
    EXPECT_THAT(sessions, ElementsAre(1, 2, 3));
    EXPECT_TRUE(log.contains("G2: img_sen: session=1 fragment=0 failed"));
    EXPECT_TRUE(log.contains("G2: img_sen: container=img-10 - failed after 3 attempts"));
}

TEST_F(G2DisplayTest, LayoutBitmapsAreTiledAndRedrawnInPlace)
{
    // Tiles are at most 200 by 100 and are listed row by row from the top left. A remainder gets
    // its own narrow tile, as with width 201 below, and a size of 0 gives no tiles.
    EXPECT_EQ(G2::imageTileRects(400, 200),
              (std::vector<std::array<std::int32_t, 4>>{
                  {0, 0, 200, 100}, {200, 0, 200, 100}, {0, 100, 200, 100}, {200, 100, 200, 100}}));
    EXPECT_EQ(G2::imageTileRects(201, 100),
              (std::vector<std::array<std::int32_t, 4>>{{0, 0, 200, 100}, {200, 0, 1, 100}}));
    EXPECT_TRUE(G2::imageTileRects(0, 100).empty());

    connect();
    // 450 by 150 needs 3 columns and 2 rows, six tiles for a pool of four. The whole picture is
    // dropped; none of its tiles is placed.
    EXPECT_FALSE(run(driver->drawLayoutBitmap(picture(450, 150), 0, 0, 450, 150, "big", "app")));
    EXPECT_TRUE(
        log.contains("G2: drawLayoutBitmap 'big' 450x150 needs 6 tiles — exceeds the 4-container pool, dropping"));
    // The tile count has to be worked out in 64 bits: 10,737,419 columns times 21,474,837 rows is
    // far beyond 32 bits, and a wrapped result could slip under the limit of four.
    EXPECT_FALSE(run(driver->drawLayoutBitmap(picture(4, 4), 0, 0, INT32_MAX, INT32_MAX, "huge", "app")));
    EXPECT_TRUE(log.contains("G2: drawLayoutBitmap 'huge' 2147483647x2147483647 needs 230584322825703 tiles"));
    EXPECT_TRUE(driver->imageContainers().empty());

    EXPECT_TRUE(run(driver->drawLayoutBitmap(picture(400, 200), 10, 20, 400, 200, "pic", "app")));
    env.loop().advance(5s);
    std::vector<std::array<std::int32_t, 5>> placed;
    for (const auto& c : driver->imageContainers())
        placed.push_back({c.id, c.x, c.y, c.width, c.height});
    // Tiles are placed relative to the element's corner at 10, 20, and the picture containers are
    // numbered from 10.
    EXPECT_EQ(placed,
              (std::vector<std::array<std::int32_t, 5>>{
                  {10, 10, 20, 200, 100}, {11, 210, 20, 200, 100}, {12, 10, 120, 200, 100}, {13, 210, 120, 200, 100}}));
    EXPECT_EQ(driver->sceneImageByElement().at("pic"), (std::vector<std::int32_t>{10, 11, 12, 13}));
    EXPECT_EQ(ridaRaz(image).size(), 12u); // four tiles of three fragments
    EXPECT_TRUE(log.contains("G2: drawLayoutBitmap 'pic' 400x200 → 4 tiles"));

    // Drawn again in place: same containers, new pictures, no page message.
    pair.right().clearMessages();
    EXPECT_TRUE(run(driver->drawLayoutBitmap(picture(400, 200, 0), 10, 20, 400, 200, "pic", "app")));
    env.loop().advance(5s);
    EXPECT_EQ(driver->sceneImageByElement().at("pic"), (std::vector<std::int32_t>{10, 11, 12, 13}));
    EXPECT_TRUE(ridaRaz(shutdown).empty());
    EXPECT_EQ(ridaRaz(image).size(), 12u);

    // Another element drawn onto one of these tiles takes that container over.
    EXPECT_TRUE(run(driver->drawLayoutBitmap(picture(200, 100), 210, 120, 200, 100, "over", "app")));
    EXPECT_EQ(driver->sceneImageByElement().at("over"), (std::vector<std::int32_t>{13}));
    EXPECT_EQ(driver->sceneImageByElement().at("pic"), (std::vector<std::int32_t>{10, 11, 12}));

    // Moved: the old containers are blanked and new ones added.
    EXPECT_TRUE(run(driver->drawLayoutBitmap(picture(201, 100), 300, 180, 201, 100, "pic", "app")));
    EXPECT_EQ(driver->sceneImageByElement().at("pic"), (std::vector<std::int32_t>{10, 11}));
    for (const auto& c : driver->imageContainers()) {
        // Container 12 is not needed by the two new tiles. While it is listed it has to be empty
        // and dirty, so that the blank is still sent.
        if (c.id == 12) {
            EXPECT_TRUE(c.bmpData.empty() && c.dirty) << c.id;
        }
    }
}

// ---- scenes

SceneElement element(std::string id, std::string type, std::int32_t x, std::int32_t y, std::int32_t w = 100,
                     std::int32_t h = 40)
{
    // The change field keeps its default here, and the tests that need "unchanged" or "updated"
    // set it afterwards. The default height of 40 is the smallest the driver keeps, so it is not
    // altered.
    SceneElement e;
    e.id = std::move(id);
    e.type = std::move(type);
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.text = "t";
    return e;
}

TEST_F(G2DisplayTest, AFrameOfNewElementsCostsOneRebuild)
{
    connect();
    run(driver->sendTextWall("up"));
    env.loop().advance(1s);
    ASSERT_TRUE(driver->pageCreated());
    pair.right().clearMessages();

    SceneFrame frame;
    frame.appId = "app";
    // Three elements can be drawn and the circle is of an unknown type: it is logged and skipped,
    // and the rest of the frame goes on.
    frame.elements = {element("a", "text", 0, 0), element("b", "rect", 0, 50), element("c", "text", 0, 100),
                      element("d", "circle", 0, 150)};
    run(driver->applySceneFrame(frame));
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
    EXPECT_EQ(log.count("G2: applySceneFrame — structural changes, ONE coalesced rebuild for the whole frame"), 1u);
    EXPECT_TRUE(log.contains("G2: applySceneFrame: unknown element type circle"));
    // The full-screen text plus a, b and c. All three were added with a single shutdown instead of
    // one for each element.
    EXPECT_EQ(driver->textContainers().size(), 4u);
    // A rectangle is a text container with a border and a single blank as content. The order is
    // wall, a, b, hence index 2. The pointer may dangle once the next frame changes the list.
    const auto* rect = &driver->textContainers()[2];
    EXPECT_EQ(rect->borderWidth, 1);
    EXPECT_EQ(rect->content, " ");

    // Unchanged elements cost nothing; a content change of a recorded element needs no rebuild.
    for (auto& e : frame.elements)
        e.change = "unchanged";
    // Only "a" has new content, so its container is updated in place, and the shutdown count below
    // stays at 1.
    frame.elements[0].change = "updated";
    frame.elements[0].text = "new";
    run(driver->applySceneFrame(frame));
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
    EXPECT_EQ(driver->textContainers()[1].content, "new");

    // An element removed and listed again loses its container first and is drawn afresh in a new one.
    SceneFrame redraw;
    redraw.appId = "app";
    redraw.elements = {element("a", "text", 0, 0)};
    redraw.removed = {"a"};
    // Remembers the id of the container that is about to be removed. Since that id is free again
    // when "a" is drawn, the new container gets the same one, and only its place at the end shows
    // that it is new.
    const auto before = driver->sceneTextByElement().at("a");
    run(driver->applySceneFrame(redraw));
    EXPECT_EQ(driver->textContainers().size(), 4u);
    EXPECT_EQ(driver->textContainers().back().content, "t");
    EXPECT_EQ(driver->sceneTextByElement().at("a"), driver->textContainers().back().id);
    EXPECT_EQ(driver->textContainers().back().id, before);

    // Removed elements give their containers back after the drawing.
    SceneFrame removal;
    removal.appId = "app";
    // An id in the removal list that has never been drawn is ignored and does not disturb the
    // removal of "c".
    removal.removed = {"c", "never-drawn"};
    run(driver->applySceneFrame(removal));
    EXPECT_EQ(driver->textContainers().size(), 3u);
    EXPECT_FALSE(driver->sceneTextByElement().contains("c"));
}

TEST_F(G2DisplayTest, StructuralChangesWhileThePageIsDownSendNoShutdown)
{
    connect();
    SceneFrame frame;
    frame.appId = "app";
    // Nothing has been shown since connecting, so there is no page to shut down, and the frame has
    // only to leave its containers for the page that is created later.
    frame.elements = {element("a", "text", 0, 0), element("b", "text", 0, 50), element("c", "text", 0, 100)};
    run(driver->applySceneFrame(frame));
    EXPECT_EQ(log.count("G2: applySceneFrame — structural changes, ONE coalesced rebuild for the whole frame"), 1u);
    EXPECT_EQ(log.count("G2: structural change while page down — deferring to reconcile rebuild (no extra shutdown)"),
              1u);
    EXPECT_TRUE(ridaRaz(shutdown).empty());
    env.loop().advance(2s);
    ASSERT_EQ(ridaRaz(createPage).size(), 1u);
    // evt-0 and the three elements arrive together in one create message.
    EXPECT_EQ(pageTexts(ridaRaz(createPage)[0]).size(), 4u);

    // A second frame starting while the first one's teardown waits finds the page down.
    SceneFrame first;
    first.appId = "app";
    first.elements = {element("d", "text", 200, 0)};
    SceneFrame second;
    second.appId = "app";
    second.elements = {element("e", "text", 200, 50)};
    pair.right().clearMessages();
    // Not awaited on purpose, so the second frame can start in between. The frame object stays in
    // this scope until the test ends, which covers the time the coroutine runs.
    Runtime::shared().spawn(driver->applySceneFrame(first));
    // At 100 ms the first frame is still inside the pause of 300 ms that follows its shutdown, so
    // the page is already down when the second frame arrives.
    env.loop().advance(100ms);
    run(driver->applySceneFrame(second));
    env.loop().advance(300ms);
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
    // The count covers the whole test: one from the first frame above and one from "second". The
    // frame that did the shutdown adds none.
    EXPECT_EQ(log.count("G2: structural change while page down — deferring to reconcile rebuild (no extra shutdown)"),
              2u);
}

TEST_F(G2DisplayTest, AReplayFrameRemovesWhatItListsBeforeForgettingTheMaps)
{
    connect();
    SceneFrame frame;
    frame.appId = "app";
    frame.elements = {element("keep", "text", 0, 0), element("gone", "text", 0, 50)};
    run(driver->applySceneFrame(frame));
    env.loop().advance(2s);
    ASSERT_EQ(driver->textContainers().size(), 2u);

    SceneFrame replay;
    replay.appId = "app";
    replay.replay = true;
    replay.elements = {element("keep", "text", 0, 0)};
    // The container of "gone" can be found only through the map from elements to containers. If
    // the replay forgot the map first, that container would stay and two would be left.
    replay.removed = {"gone"};
    run(driver->applySceneFrame(replay));
    ASSERT_EQ(driver->textContainers().size(), 1u);
    // The y of 0 shows that the remaining container is that of "keep", since "gone" was at 50.
    EXPECT_EQ(driver->textContainers()[0].y, 0);
    EXPECT_EQ(driver->sceneTextByElement().size(), 1u);
    EXPECT_TRUE(driver->sceneTextByElement().contains("keep"));
}

TEST_F(G2DisplayTest, ClearingElementsIsOneBatchWithOneTeardown)
{
    connect();
    SceneFrame frame;
    frame.appId = "app";
    frame.elements = {element("a", "text", 0, 0), element("b", "text", 0, 50), element("c", "text", 0, 100)};
    run(driver->applySceneFrame(frame));
    env.loop().advance(2s);
    ASSERT_TRUE(driver->pageCreated());
    pair.right().clearMessages();
    // An empty list must not cost a teardown, as the page would flicker down for nothing.
    run(driver->clearSceneElements({}));
    EXPECT_TRUE(ridaRaz(shutdown).empty());
    // Three removals, one shutdown: the containers leave the model as a batch before the page is
    // taken down.
    run(driver->clearSceneElements({"a", "b", "c"}));
    EXPECT_TRUE(driver->textContainers().empty());
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
}

TEST_F(G2DisplayTest, LayoutTextKeepsOneContainerPerElement)
{
    run(driver->drawLayoutText("a", 5, -20, 100, 10, 2, 3, "A", "one"));
    ASSERT_EQ(driver->textContainers().size(), 1u);
    const auto first = driver->textContainers()[0];
    // The values are clamped as for other text: y -20 becomes 0 and height 10 becomes 40. The
    // padding of 4 is the driver's own choice, as the call does not pass one.
    EXPECT_EQ((std::array{first.y, first.height, first.borderWidth, first.borderRadius, first.paddingLength}),
              (std::array{0, 40, 2, 3, 4}));
    // Another element at the same box takes the container over.
    run(driver->drawLayoutText("b", 5, 0, 100, 30, 2, 3, "B", "two"));
    EXPECT_EQ(driver->textContainers().size(), 1u);
    EXPECT_EQ(driver->textContainers()[0].content, "b");
    EXPECT_FALSE(driver->sceneTextByElement().contains("A"));
    // Moved by a pixel: the same id at the same place, re-shaped.
    run(driver->drawLayoutText("b", 6, 0, 100, 40, 2, 3, "B", std::nullopt));
    ASSERT_EQ(driver->textContainers().size(), 1u);
    EXPECT_EQ(driver->textContainers()[0].id, first.id);
    EXPECT_EQ(driver->textContainers()[0].x, 6);
    // The re-shaped container starts over with both of its sends still to do, because nothing is
    // connected that could take them.
    EXPECT_EQ(driver->textContainers()[0].pendingSends, 2);
}

// ---- dashboard

TEST_F(G2DisplayTest, ShowingTheDashboardShutsThePageAndResendsTheDepth)
{
    connect();
    DeviceStore::shared().apply("bluetooth", "dashboard_depth", 1);
    driver->showDashboard();
    env.loop().advance(100ms);
    EXPECT_EQ(ridaRaz(shutdown).size(), 1u);
    // The shutdown goes out at once but the depth does not: it follows within the next half
    // second, after the page has gone.
    EXPECT_TRUE(service(0x09).empty());
    env.loop().advance(500ms);
    ASSERT_EQ(service(0x09).size(), 1u);
    EXPECT_TRUE(log.contains("G2: setDashboardDepthOnly(1)"));
    EXPECT_EQ(driver->dashboardShowing(), 1);
    EXPECT_FALSE(driver->pageCreated());
}

TEST_F(G2DisplayTest, CalendarEventsKeepTheirPositionsAndLocalEndTime)
{
    connect();
    // Of five events two can be sent. "Two" has no time, the end of "Four" is not a number, and
    // the end of "Far" does not fit 32 bits; each is skipped without stopping the others.
    const auto events = nlohmann::json::array({
        {{"title", "One"}, {"time", "10:00"}, {"endDate", 1'700'000'000.9}, {"location", "Here"}},
        {{"title", "Two"}, {"endDate", 1'700'000'000.0}},
        {{"title", "Three"}, {"time", "12:00"}, {"endDate", 1'700'003'600.0}},
        {{"title", "Four"}, {"time", "13:00"}, {"endDate", "soon"}},
        {{"title", "Far"}, {"time", "14:00"}, {"endDate", 4'000'000'000.0}},
    });
    // The zone moves from UTC+2 to UTC+1 between the first and third event: each gets the offset at its end.
    driver->setZoneOffset([](std::int64_t at) { return at >= 1'700'003'000 ? 3600 : 7200; });
    driver->sendCalendarEvents(events);
    env.loop().advance(200ms);
    const auto pushes = pair.right().messagesFor(0x01);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_TRUE(log.contains("G2: sendCalendarEvents — 5 events"));
    EXPECT_TRUE(log.contains("G2: sendCalendarEvent(One, endDate=2023-11-14 22:13:20 +0000)"));
    EXPECT_TRUE(log.contains("G2: sendCalendarEvent(Far) - end timestamp does not fit 32 bits, skipped"));
    // Down to the widget (total, number) and its schedule (id, end).
    std::vector<std::array<std::int32_t, 4>> seen;
    for (const auto& push : pushes) {
        // Follows fields 4, 3, 2 and 3 down through nested messages, decoding the bytes of each
        // level in turn. A missing level makes at() throw, which fails the test.
        auto level = *push.nested(4);
        for (int field : {3, 2, 3})
            level = peers::g2::wire::readFields(std::get<Bytes>(level.at(field)));
        const auto entry = peers::g2::wire::readFields(std::get<Bytes>(level.at(3)));
        seen.push_back({intField(level, 1), intField(level, 2), intField(entry, 1), intField(entry, 5)});
    }
    // The total of 5 counts the skipped events too, and an event keeps its place in the list:
    // Three has number 2 and id 3 although it is the second one sent.
    EXPECT_EQ(seen, (std::vector<std::array<std::int32_t, 4>>{{5, 0, 1, 1'700'007'200}, {5, 2, 3, 1'700'007'200}}));
    // Both arms get the dashboard service.
    EXPECT_EQ(pair.left().messagesFor(0x01).size(), 2u);

    // An empty list still sends one message, so that the glasses hear about it and do not keep the
    // earlier events.
    pair.right().clearMessages();
    driver->sendCalendarEvents(nlohmann::json::array());
    env.loop().advance(200ms);
    EXPECT_EQ(pair.right().messagesFor(0x01).size(), 1u);
}

TEST_F(G2DisplayTest, DashboardSettingsAreClampedOrPassedOn)
{
    connect();
    struct Case {
        std::function<void()> call;
        std::string line;
    };
    // Height is held to 0 to 12 and depth to at most 2, while the brightness of 150 is passed on
    // as given.
    for (const auto& c : std::vector<Case>{
             {[&] { driver->setDashboardHeightOnly(20); }, "G2: setDashboardHeightOnly(12)"},
             {[&] { driver->setDashboardHeightOnly(-3); }, "G2: setDashboardHeightOnly(0)"},
             {[&] { driver->setDashboardDepthOnly(5); }, "G2: setDashboardDepthOnly(2)"},
             {[&] { driver->setBrightness(150, true); }, "G2: setBrightness(150, auto=true)"},
         }) {
        // The log line is checked before the loop moves, so the value has to be settled within the
        // call itself; the messages arrive later and are counted together.
        c.call();
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    env.loop().advance(200ms);
    EXPECT_EQ(service(0x09).size(), 4u);

    pair.right().clearMessages();
    driver->setDashboardPosition(4, 1);
    EXPECT_TRUE(log.contains("G2: setDashboardPosition(height=4, depth=1)"));
    env.loop().advance(200ms);
    ASSERT_EQ(service(0x09).size(), 2u);
    // Setting the position sends height and depth as two messages. Field 2 has to differ, or the
    // same value would have been sent twice.
    EXPECT_NE(service(0x09)[0].varint(2), service(0x09)[1].varint(2));

    pair.right().clearMessages();
    // Called once before the test touches either setting and once after, so the two messages show
    // how fields 6 and 7 follow the store: 1 and 2 first, then 0 and 1.
    driver->sendDashboardDisplaySettings();
    DeviceStore::shared().apply("bluetooth", "twelve_hour_time", false);
    DeviceStore::shared().apply("bluetooth", "metric_system", true);
    driver->sendDashboardDisplaySettings();
    env.loop().advance(200ms);
    const auto settings = service(0x01);
    ASSERT_EQ(settings.size(), 2u);
    const auto inner = [](const G2PeerMessage& m) {
        const auto wrapper = *m.nested(4);
        return peers::g2::wire::readFields(std::get<Bytes>(wrapper.at(2)));
    };
    EXPECT_EQ(intField(inner(settings[0]), 6), 1);
    EXPECT_EQ(intField(inner(settings[0]), 7), 2);
    EXPECT_EQ(intField(inner(settings[1]), 6), 0);
    EXPECT_EQ(intField(inner(settings[1]), 7), 1);
}

// ---- microphone and IMU

bool micWanted()
{
    // Reads the wish kept in the store. It can be true while the microphone is off, for which
    // ridaRazMicActive() and the arm's micOn() are the measure.
    const auto v = DeviceStore::shared().get("glasses", "micEnabled");
    return v && v->is_boolean() && v->get<bool>();
}

TEST_F(G2DisplayTest, MicrophoneSwitchesFollowThePage)
{
    connect();
    run(driver->sendTextWall("up"));
    env.loop().advance(1s);
    pair.right().clearMessages();

    // Lists the on and off switches since the messages were last cleared, in order of arrival, so
    // each expectation below repeats the earlier states.
    const auto audioStates = [&] {
        std::vector<std::int32_t> states;
        for (const auto& m : ridaRaz(audio))
            states.push_back(intField(*m.nested(18), 1));
        return states;
    };
    driver->setMicEnabled(true);
    env.loop().advance(1s);
    EXPECT_EQ(audioStates(), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(micWanted());
    EXPECT_TRUE(driver->ridaRazMicActive());

    // Enabled again: off at once, on 0.5 s later.
    driver->setMicEnabled(true);
    env.loop().advance(100ms);
    // A microphone that is already on is switched off and on again, so the glasses restart it
    // instead of ignoring a second "on".
    EXPECT_EQ(audioStates(), (std::vector<std::int32_t>{1, 0}));
    env.loop().advance(500ms);
    EXPECT_EQ(audioStates(), (std::vector<std::int32_t>{1, 0, 1}));

    // Off is sent at once even with the page down.
    driver->showDashboard();
    driver->setMicEnabled(false);
    env.loop().advance(100ms);
    EXPECT_EQ(audioStates().back(), 0);
    EXPECT_FALSE(micWanted());
    EXPECT_FALSE(driver->ridaRazMicActive());

    // With the page down, on rebuilds the page and restarts the microphone on it.
    pair.right().clearMessages();
    driver->setMicEnabled(true);
    env.loop().advance(3s);
    EXPECT_EQ(ridaRaz(createPage).size(), 1u);
    // The first 0 is the "off" sent at once. The second 0 and the 1 come with the rebuilt page;
    // with the native dashboard, where no page is rebuilt, the same call sends a single 0.
    EXPECT_EQ(audioStates(), (std::vector<std::int32_t>{0, 0, 1}));
    EXPECT_TRUE(driver->ridaRazMicActive());
}

// The host's microphone through the kit: on again once restarted glasses are back, and as the kit says after a
// switch the link dropped on its way, off as well as on.
TEST_F(G2DisplayTest, TheMicrophoneIsAsTheKitSaysOnceTheGlassesAreBack)
{
    // Makes the glasses the microphone of choice before they connect; should_send_pcm then decides
    // whether it runs.
    DeviceStore::shared().apply("bluetooth", "micRanking", nlohmann::json::array({"glasses"}));
    ASSERT_TRUE(connectThroughTheKit(env, pair));
    DeviceManager::shared()->display().displayText({{"text", "up"}});
    const auto pcm = [&](bool on) {
        DeviceStore::shared().apply("bluetooth", "should_send_pcm", on);
        // One millisecond lets the kit react to the change in the store, yet is short enough for
        // the resulting switch to be still on its way when the link goes.
        env.loop().advance(1ms);
    };
    const auto restart = [&] {
        pair.left().restart();
        pair.right().restart();
    };
    const auto drop = [&] { pair.right().dropLink(); };
    // "Before" is the state the glasses have confirmed, "after" the one the kit wants when they
    // come back. Where they differ, the change is made just before the link drops.
    const struct {
        const char* what;
        bool before, after;
        std::function<void()> away;
    } cases[] = {
        {"on through a restart", true, true, restart},
        {"off just before a drop", true, false, drop},
        {"on just before a drop", false, true, drop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pcm(c.before);
        env.loop().advance(3s);
        ASSERT_EQ(pair.right().micOn(), c.before);
        if (c.after != c.before)
            pcm(c.after);
        c.away();
        env.loop().advance(100ms);
        ASSERT_FALSE(booted());
        ASSERT_TRUE(env.loop().advanceUntil(booted, 40s));
        env.loop().advance(5s);
        // Both the arm and the store are checked: a lost "off" would leave the microphone running
        // on the glasses although the kit says otherwise.
        EXPECT_EQ(pair.right().micOn(), c.after);
        EXPECT_EQ(micWanted(), c.after);
    }
}

TEST_F(G2DisplayTest, TheNativeDashboardKeepsARestartedMicrophoneOff)
{
    connect();
    run(driver->sendTextWall("up"));
    env.loop().advance(1s);
    DeviceStore::shared().apply("bluetooth", "use_native_dashboard", true);
    driver->showDashboard();
    pair.right().clearMessages();
    driver->setMicEnabled(true);
    env.loop().advance(3s);
    // The single message is the "off" that starts a restart. No "on" follows, because it needs a
    // page and none is created over the native dashboard; the wish stays set all the same.
    ASSERT_EQ(ridaRaz(audio).size(), 1u);
    EXPECT_EQ(intField(*ridaRaz(audio)[0].nested(18), 1), 0);
    EXPECT_TRUE(ridaRaz(createPage).empty());
    EXPECT_TRUE(micWanted());
}

TEST_F(G2DisplayTest, ImuControlsRepeatTwiceWhenReportsNeverCome)
{
    // Set before connecting, so that not even the first control gets an answer.
    pair.right().answersImuControl = false;
    connect();
    run(driver->sendTextWall("up"));
    env.loop().advance(10s);
    auto controls = ridaRaz(imu);
    // The first control and two repeats, each at least 2 s after the one before. After that the
    // driver gives up, although ten seconds would leave room for more.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_GE(controls[1].at - controls[0].at, 2s);
    EXPECT_GE(controls[2].at - controls[1].at, 2s);
    const auto control = *controls[0].nested(20);
    EXPECT_EQ(intField(control, 1), 1);
    // Pace 1000 is used while reports are not forwarded to the host; enabling them changes it to
    // 100, as later tests show.
    EXPECT_EQ(intField(control, 2), 1000);
    EXPECT_TRUE(log.contains("G2: syncing IMU stream — hardware=true, forward=false, pace=1000"));
    EXPECT_TRUE(log.contains("retrying control (1 remaining)"));

    // A report in time ends the checks; a page rebuilt within the 2 s ends the old chain.
    pair.right().clearMessages();
    run(driver->sendPositionedText("p", 0, 0, 10, 40, 0, 0));
    env.loop().advance(1s);
    ASSERT_EQ(ridaRaz(imu).size(), 1u);
    // Stands in for a report from the glasses, so the first page's check finds one and sends no
    // repeat.
    driver->noteImuReport(uptimeMillis());
    run(driver->sendPositionedText("q", 0, 100, 10, 40, 0, 0));
    env.loop().advance(10s);
    EXPECT_EQ(ridaRaz(imu).size(), 4u); // one for the first page, three for the second
}

// Glasses that hear the IMU control report at the pace it names, so the first control is confirmed; a link that
// goes ends their reports.
TEST_F(G2DisplayTest, GlassesAnswerTheImuControlWithReportsAtItsPace)
{
    connect();
    run(driver->sendTextWall("up"));
    env.loop().advance(10s);
    EXPECT_EQ(ridaRaz(imu).size(), 1u);
    EXPECT_FALSE(log.contains("no IMU report received"));
    EXPECT_EQ(pair.right().imuPace(), 1000);

    DeviceStore::shared().apply("bluetooth", "imu_enabled", true);
    run(driver->setImuEnabled(true));
    env.loop().advance(50ms);
    // Starts the count after the new pace has reached the glasses, so reports from before are left
    // out.
    log.clear();
    env.loop().advance(1s);
    EXPECT_EQ(pair.right().imuPace(), 100);
    const auto reports = log.count("G2: IMU data report: 0.0, 0.0, 9.8");
    // At a pace of 100 ms, one second holds ten reports; one more or less depends on where the
    // window falls between two of them.
    EXPECT_GE(reports, 9u);
    EXPECT_LE(reports, 11u);

    driver->disconnect();
    env.loop().advance(1s);
    EXPECT_EQ(pair.right().imuPace(), std::nullopt);
}

TEST_F(G2DisplayTest, EnablingImuReportsBringsThePageUpFirst)
{
    connect();
    run(driver->setImuEnabled(true));
    env.loop().advance(100ms);
    EXPECT_TRUE(driver->pageCreated());
    ASSERT_EQ(ridaRaz(createPage).size(), 1u);
    const auto controls = ridaRaz(imu);
    ASSERT_EQ(controls.size(), 2u); // the rebuild's own, then the one asked for
    EXPECT_EQ(intField(*controls[1].nested(20), 2), 100);
    EXPECT_TRUE(log.contains("G2: syncing IMU stream — hardware=true, forward=true, pace=100"));
    // Switching reports off does not stop the stream: the last control goes back to pace 1000,
    // even though 100 is passed here.
    run(driver->setImuEnabled(false, 100));
    env.loop().advance(100ms);
    EXPECT_EQ(intField(*ridaRaz(imu).back().nested(20), 2), 1000);
}

TEST(G2ContainerTest, NamesAndMatchesIgnoreContent)
{
    // The two containers differ in id, content and the last value, pendingSends, but agree on
    // rectangle, border and padding. matches() compares only the latter group, whereas the
    // inequality at the end looks at the whole container.
    const G2::TextContainer a{6, 1, 2, 3, 40, "a", 1, 0, 2, 4, 2};
    const G2::TextContainer b{2, 1, 2, 3, 40, "b", 1, 0, 2, 4, 0};
    EXPECT_EQ(a.name(), "text-6");
    EXPECT_TRUE(a.matches(1, 2, 3, 40, 1, 0, 2, 4));
    EXPECT_TRUE(b.matches(1, 2, 3, 40, 1, 0, 2, 4));
    // Only the padding differs, 0 instead of 4, and that alone rules out a match.
    EXPECT_FALSE(a.matches(1, 2, 3, 40, 1, 0, 2, 0));
    const G2::ImgContainer image{10, 0, 0, 20, 10, {1, 2}, true};
    EXPECT_EQ(image.name(), "img-10");
    EXPECT_TRUE(image.matches(0, 0, 20, 10));
    EXPECT_NE(a, b);
}

TEST_F(G2DisplayTest, RecoveryRebuildsAtMostOncePerDebounce)
{
    connect();
    // After connecting no page has been created, so the first call finds something to repair. The
    // second follows at once and is dropped by the debounce.
    driver->recoverPageAndMic("dashboard-close");
    driver->recoverPageAndMic("dashboard-close");
    env.loop().advance(1s);
    EXPECT_EQ(log.count("G2: recover(dashboard-close) — rebuilding RidaRaz page"), 1u);
    ASSERT_EQ(ridaRaz(createPage).size(), 1u);
    // Healthy now: a recovery does nothing.
    driver->recoverPageAndMic("dashboard-close");
    // Counts by the common start of the line, so a recovery for any reason would be noticed.
    EXPECT_EQ(log.count("G2: recover("), 1u);

    // The microphone wanted but off: within 1.5 s of the last rebuild nothing, later a rebuild of the page that
    // is up, with the rebuild message.
    DeviceStore::shared().apply("glasses", "micEnabled", true);
    driver->recoverPageAndMic("dashboard-close");
    EXPECT_EQ(log.count("G2: recover("), 1u);
    // About 1 s has passed since the first rebuild; with these 600 ms it is 1.6 s, just beyond the
    // limit of 1.5 s.
    env.loop().advance(600ms);
    driver->recoverPageAndMic("dashboard-close");
    EXPECT_EQ(log.count("G2: recover("), 2u);
    env.loop().advance(2s);
    EXPECT_EQ(ridaRaz(createPage).size(), 1u);
    ASSERT_EQ(ridaRaz(rebuildPage).size(), 1u);
    EXPECT_TRUE(driver->ridaRazMicActive());
}

TEST_F(G2DisplayTest, RebuildingTheStateSendsPagePicturesThenControlsInOrder)
{
    connect();
    EXPECT_TRUE(run(driver->displayBitmap(picture(20, 10), 0, 0, 20, 10)));
    env.loop().advance(3s);
    DeviceStore::shared().apply("glasses", "micEnabled", true);
    pair.right().clearMessages();
    run(driver->rebuildState());
    env.loop().advance(1s);
    const auto page = ridaRaz(rebuildPage);
    ASSERT_EQ(page.size(), 1u);
    // One fragment is enough, since the small picture takes 238 bytes.
    ASSERT_EQ(ridaRaz(image).size(), 1u);
    ASSERT_FALSE(ridaRaz(imu).empty());
    ASSERT_FALSE(ridaRaz(audio).empty());
    // The glasses need the page before its pictures and controls. The picture follows after at
    // least 300 ms, the IMU control after at least 600 ms, and the microphone not before the IMU
    // control.
    EXPECT_GE(ridaRaz(image)[0].at - page[0].at, 300ms);
    EXPECT_GE(ridaRaz(imu)[0].at - page[0].at, 600ms);
    EXPECT_GE(ridaRaz(audio)[0].at, ridaRaz(imu)[0].at);
    // 238 bytes: 118 for headers and palette plus 10 rows of 12, as the 10 bytes of each row are
    // padded to a multiple of four.
    EXPECT_TRUE(log.contains("G2: rebuildState() - marking container 10 dirty (238 bytes)"));
}

TEST_F(G2DisplayTest, ThePageMessageLeavesOutEmptyPictures)
{
    connect();
    EXPECT_TRUE(run(driver->displayBitmap(picture(20, 10), 0, 0, 20, 10)));
    env.loop().advance(2s);
    driver->clearDisplay();
    env.loop().advance(1s);
    // The blank went to the glasses; a later page composition drops the container from the model.
    EXPECT_EQ(ridaRaz(image).size(), 2u);
    // The container is still listed with no bytes at this point. Composing the page is what
    // removes it, so the log names it once with bytes=0 and then reports the removal.
    run(driver->rebuildState());
    EXPECT_TRUE(log.contains("G2: page-comp image id=10 rect=0,0 20x10 bytes=0"));
    EXPECT_TRUE(log.contains("G2: removing empty image container 10"));
    EXPECT_TRUE(driver->imageContainers().empty());
    EXPECT_TRUE(pageImages(ridaRaz(rebuildPage).at(0)).empty());
}
// ---- the ring status the glasses report

TEST_F(G2DisplayTest, RingStatusReportsSetTheControllerState)
{
    connect();
    using peers::g2::wire::writeFields;
    // Sends a status the way the glasses do, from the right arm on service 0x80, with the status
    // nested in field 5, and lets the driver take it in.
    const auto report = [&](std::vector<std::pair<int, peers::g2::Field>> status) {
        pair.right().sendMessage(0x80, writeFields({{1, 6}, {5, writeFields(status)}}));
        env.loop().advance(100ms);
    };
    // Returns an optional. A key that was never set equals neither true nor false, so each check
    // also proves that the driver wrote the value.
    const auto stored = [](const char* key) { return DeviceStore::shared().get("glasses", key); };
    report({{1, 1}});
    EXPECT_EQ(stored("controllerFullyBooted"), true);
    EXPECT_TRUE(log.contains("G2: Ring maybe connected?"));
    // Field 4 reports a change of the connection. The value 22 clears the booted flag and also
    // sets searching, while 62 sets booted again.
    report({{4, 22}});
    EXPECT_EQ(stored("controllerFullyBooted"), false);
    EXPECT_EQ(stored("controllerSearching"), true);
    EXPECT_TRUE(log.contains("G2: Ring disconnected"));
    report({{4, 62}});
    EXPECT_EQ(stored("controllerFullyBooted"), true);
    report({{4, 8}});
    // For the value 8 only the log line is checked; nothing is claimed here about the stored
    // flags.
    EXPECT_TRUE(log.contains("G2: Ring maybe disconnected?"));
}

TEST_F(G2DisplayTest, CompletionSendsTheCalendarWidgetFirstAndTheStoredEvents)
{
    // Stored before the glasses connect, so the events can reach them only through what the driver
    // sends when the boot is complete.
    DeviceStore::shared().apply(
        "bluetooth", "calendar_events",
        nlohmann::json::array({{{"title", "Standup"}, {"time", "9:00"}, {"endDate", 1'700'000'000.0}}}));
    // Does not use connect(), which would clear the very messages that this test has to see.
    driver->connectById(pair.serial());
    env.loop().advance(4s);
    EXPECT_TRUE(log.contains("G2: setCalendarWidgetFirst — widgetDisplayOrder [3, 1, 2, 4, 5]"));
    EXPECT_TRUE(log.contains("G2: sendCalendarEvent(Standup, endDate=2023-11-14 22:13:20 +0000)"));
    // Display settings, widget order and the push on the dashboard service of the right arm.
    const auto dashboard = pair.right().messagesFor(0x01);
    // The order matters for the index below: display settings first, then the widget order, then
    // the calendar push.
    ASSERT_EQ(dashboard.size(), 3u);
    const auto widgets = peers::g2::wire::readFields(std::get<Bytes>(dashboard[1].nested(4)->at(2)));
    EXPECT_EQ(intField(widgets, 4), 5);
}

} // namespace
} // namespace vorlen::g2

namespace vorlen::g2 {
namespace {

TEST(G2DeviceManagerDisplayTest, TextFromTheDeviceManagerReachesTheGlasses)
{
    // Uses no fixture, so the environment is created here and has to come first: the pair joins
    // its world, and the manager is used within it.
    testing::KitTestEnvironment env;
    peers::g2::G2PairPeer pair{env.world()};
    pair.advertise();
    installDriver();
    auto manager = DeviceManager::shared();
    // Choosing the model creates the driver; connectDevice() then looks for the pair with this
    // serial, with no call to the driver in the test itself.
    manager->initSGC("Even Realities G2");
    manager->connectDevice("Even Realities G2", pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil(
        [] {
            const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
            return v && v->is_boolean() && v->get<bool>();
        },
        5s));
    env.loop().advance(2s);
    manager->displayText({{"text", "Hi there"}});
    env.loop().advance(2s);
    std::vector<std::string> shown;
    for (const auto& m : pair.right().messagesFor(0xE0))
        if (m.varint(1) == Cmd::text)
            shown.push_back(textField(*m.nested(9), 5));
    // Looks for the text among all updates instead of comparing the list, since each text is sent
    // twice and the kit may send others.
    EXPECT_THAT(shown, ::testing::Contains("Hi there"));
}

} // namespace
} // namespace vorlen::g2
