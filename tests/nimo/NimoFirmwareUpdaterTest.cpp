#include "vorlen/nimo/NimoFirmwareUpdater.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
namespace P = NimoOtaProtocol;
using ::testing::ElementsAre;

Bytes response(std::uint8_t command, std::uint8_t sequence, std::uint8_t status, const Bytes& body)
{
    const std::size_t l = body.size() + 2;
    Bytes r{0x70, 0x07, 0x6E, 0x00, command, std::uint8_t(l >> 8), std::uint8_t(l), status, sequence};
    r.insert(r.end(), body.begin(), body.end());
    r.push_back(0x33);
    return r;
}

Bytes blockAnswer(P::Slice next, int delayMs)
{
    const auto o = static_cast<std::uint32_t>(next.offset);
    return {0,
            std::uint8_t(o >> 24),
            std::uint8_t(o >> 16),
            std::uint8_t(o >> 8),
            std::uint8_t(o),
            std::uint8_t(next.length >> 8),
            std::uint8_t(next.length),
            std::uint8_t(delayMs >> 8),
            std::uint8_t(delayMs)};
}

// Glasses that answer every request after a turn of the loop: the block answers name the slices of `blocks` in
// turn (then the empty slice), and the sync answers come from `syncs` (then 00).
struct Glasses {
    Bytes info{2, 3, 1, 2, 5, 1, 3, 2, 0, 0};
    int firstLength = 0;
    std::deque<std::pair<P::Slice, int>> blocks;
    std::deque<Bytes> syncs;
    Bytes validateAnswer{0};
    bool silentOnInfo = false;
    bool wrongSequence = false;
    std::vector<Bytes> written;
    std::vector<std::uint8_t> commands;
    std::function<void(const Bytes&)> deliver;

    void onWrite(const Bytes& frame)
    {
        written.push_back(frame);
        const std::uint8_t command = frame[4];
        const std::uint8_t sequence = frame[7];
        commands.push_back(command);
        Bytes body;
        switch (command) {
        case P::info:
            if (silentOnInfo)
                return;
            body = info;
            break;
        case P::fileOffsetCommand:
            body = {0, 0, 0, 0, 0, 4};
            break;
        case P::canUpdate:
            body = {0x03};
            break;
        case P::enter:
            body = {0, 0, 0, 0, 0, std::uint8_t(firstLength >> 8), std::uint8_t(firstLength), 1};
            break;
        case P::block: {
            // Only the last part of a block is answered: its data ends where the slice ends.
            if (!lastPart(frame))
                return;
            auto next = std::pair<P::Slice, int>{{0, 0}, 0};
            if (!blocks.empty()) {
                next = blocks.front();
                blocks.pop_front();
            }
            current = next.first;
            body = blockAnswer(next.first, next.second);
            break;
        }
        case P::validate:
            body = validateAnswer;
            break;
        case P::sync:
            if (!syncs.empty()) {
                body = syncs.front();
                syncs.pop_front();
            } else {
                body = {0};
            }
            break;
        default:
            return;
        }
        const auto answer = response(command, wrongSequence ? sequence + 1 : sequence, 0, body);
        postDelayed(Clock::duration::zero(), [this, answer] { deliver(answer); });
    }
    bool lastPart(const Bytes& frame)
    {
        const std::uint32_t address = (frame[8] << 24) | (frame[9] << 16) | (frame[10] << 8) | frame[11];
        const std::size_t data = frame.size() - 9 - 4 - 4; // header, address, CRC
        return address + data == currentEnd();
    }
    std::uint64_t currentEnd() const { return current.offset + static_cast<std::uint64_t>(current.length); }
    P::Slice current;
};

class NimoFirmwareUpdaterTest : public ::testing::Test {
protected:
    void start(std::size_t imageSize, int firstLength, int capacity = 512)
    {
        Bytes image(imageSize);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i);
        glasses.firstLength = firstLength;
        glasses.current = {0, firstLength};
        updater = NimoFirmwareUpdater::create(
            loop.runtime(), image, capacity,
            [this](const Bytes& frame, std::function<void(bool)> completion) {
                glasses.onWrite(frame);
                completion(writesSucceed);
            },
            [this](int percent) { progress.push_back(percent); },
            [this](const std::optional<std::string>& failure) { results.push_back(failure.value_or("success")); });
        glasses.deliver = [this](const Bytes& b) { updater->receive(b); };
        updater->start();
    }
    std::size_t count(std::uint8_t command) const
    {
        return static_cast<std::size_t>(std::count(glasses.commands.begin(), glasses.commands.end(), command));
    }

    TestLoop loop;
    Glasses glasses;
    bool writesSucceed = true;
    std::shared_ptr<NimoFirmwareUpdater> updater;
    std::vector<int> progress;
    std::vector<std::string> results;
};

TEST_F(NimoFirmwareUpdaterTest, AFullUpdateEndsWithResetAndOneSuccess)
{
    glasses.blocks = {{{500, 500}, 20}};
    glasses.syncs = {{1}, {1}};
    start(1000, 500);
    loop.advance(10s);
    EXPECT_THAT(results, ElementsAre("success"));
    EXPECT_THAT(progress, ElementsAre(50, 100));
    EXPECT_EQ(count(P::validate), 1u);
    EXPECT_EQ(count(P::sync), 3u);
    EXPECT_EQ(glasses.commands.back(), P::reset);
    EXPECT_EQ(glasses.written.back().size(), 10u);
    // Each block of 500 bytes with CRC goes out as two parts; sequence numbers run on from 1.
    EXPECT_EQ(count(P::block), 4u);
    EXPECT_EQ(glasses.written[0][7], 1);
    EXPECT_EQ(glasses.written[1][7], 2);
}

TEST_F(NimoFirmwareUpdaterTest, ProgressReaches100OnlyWithTheLastByte)
{
    glasses.blocks = {{{999, 1}, 0}};
    start(1000, 999);
    loop.advance(5s);
    EXPECT_THAT(progress, ElementsAre(99, 100));
    EXPECT_THAT(results, ElementsAre("success"));
}

TEST_F(NimoFirmwareUpdaterTest, RepeatedBlocksWithoutProgressFailOnTheFifth)
{
    // One new block, four repeats tolerated, a fresh byte resets the count, then five repeats fail.
    glasses.blocks = {{{0, 10}, 0},  {{0, 10}, 0},  {{0, 10}, 0},  {{0, 10}, 0},  {{10, 10}, 0},
                      {{10, 10}, 0}, {{10, 10}, 0}, {{10, 10}, 0}, {{10, 10}, 0}, {{10, 10}, 0}};
    start(100, 10);
    loop.advance(5s);
    EXPECT_THAT(results, ElementsAre("Five repeated blocks without progress"));
    EXPECT_EQ(count(P::block), 11u);
}

TEST_F(NimoFirmwareUpdaterTest, SyncIsPolledUpTo179TimesStillSynchronising)
{
    for (const int answers : {179, 180}) {
        SCOPED_TRACE(answers);
        results.clear();
        glasses = Glasses{};
        glasses.syncs = std::deque<Bytes>(static_cast<std::size_t>(answers), Bytes{1});
        start(16, 16);
        loop.advance(200s);
        EXPECT_THAT(results,
                    ElementsAre(answers == 179 ? "success" : "Arms did not finish synchronizing; no reboot sent"));
        EXPECT_EQ(count(P::reset), answers == 179 ? 1u : 0u);
    }
}

TEST_F(NimoFirmwareUpdaterTest, MismatchedSequenceNumbersAreIgnoredUntilTheTimeOut)
{
    glasses.wrongSequence = true;
    start(16, 16);
    loop.advance(14s);
    EXPECT_TRUE(results.empty());
    loop.advance(2s);
    EXPECT_THAT(results, ElementsAre("OTA command 2 timed out"));
    // A late answer after the failure changes nothing.
    updater->receive(response(P::info, 1, 0, glasses.info));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(NimoFirmwareUpdaterTest, TwoResponsesInOneNotificationAreHandledInOrder)
{
    glasses.silentOnInfo = true;
    start(16, 16);
    Bytes both = response(P::sync, 7, 0, {0});
    const auto info = response(P::info, 1, 0, glasses.info);
    both.insert(both.end(), info.begin(), info.end());
    updater->receive(both); // the stray sync answer is dropped, the info answer taken
    EXPECT_EQ(count(P::fileOffsetCommand), 1u);
    // A garbled notification ends the update with the decoder's message, once.
    updater->receive(Bytes{0x71});
    loop.advance(60s);
    EXPECT_THAT(results, ElementsAre("Invalid OTA header"));
}

TEST_F(NimoFirmwareUpdaterTest, TheTransferStopsAfterTwentyMinutes)
{
    for (std::uint64_t i = 1; i < 60; ++i)
        glasses.blocks.push_back({{i, 1}, 29000});
    start(100, 1);
    loop.advance(1300s);
    // Block 42 leaves 1189 s after entry; block 43 would leave at 1218 s.
    EXPECT_THAT(results, ElementsAre("Transfer exceeded 20 minutes"));
    EXPECT_EQ(count(P::block), 42u);
}

TEST_F(NimoFirmwareUpdaterTest, CancelDuringADelayStopsEverythingSilently)
{
    glasses.blocks = {{{8, 8}, 1000}};
    start(16, 8);
    loop.advance(500ms);
    ASSERT_EQ(count(P::block), 1u);
    updater->cancel();
    loop.advance(5s);
    EXPECT_EQ(count(P::block), 1u);
    EXPECT_TRUE(results.empty());
}

TEST_F(NimoFirmwareUpdaterTest, RefusalsEndTheUpdateWithTheirMessage)
{
    struct Case {
        std::function<void(Glasses&)> script;
        bool writes = true;
        std::string message;
    };
    const std::vector<Case> cases{
        {[](Glasses& g) { g.info = {2, 3, 0, 2, 5, 1, 3, 2, 0, 0}; }, true,
         "Both arms must be connected and ready to update"},
        {[](Glasses& g) { g.validateAnswer = {1}; }, true, "Glasses rejected the transferred image"},
        {[](Glasses& g) {
             g.blocks = {{{10, 100}, 0}};
         },
         true, "OTA slice exceeds firmware"},
        {[](Glasses&) {}, false, "OTA write failed"},
    };
    for (const auto& c : cases) {
        results.clear();
        glasses = Glasses{};
        c.script(glasses);
        writesSucceed = c.writes;
        start(16, 16);
        loop.advance(60s);
        EXPECT_THAT(results, ElementsAre(c.message));
    }
}

} // namespace
} // namespace vorlen::nimo
