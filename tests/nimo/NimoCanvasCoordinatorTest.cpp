/*
 * Drives the canvas encoder and the coordinator step by step, with stepped queues, a loop whose
 * time the test moves, and writes that the test completes itself. The encoder runs work on one
 * queue and delivers on another, dropping results that a newer submission has replaced. The
 * coordinator sends a command, waits for the write to finish and the answer to arrive, and then
 * moves on: first it enters the app, then it shows an empty page, then the offered pages. Refusals
 * lead to a retry or a reconnect, which the fixture records.
 */
#include "vorlen/nimo/NimoCanvasCoordinator.hpp"

#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include "support/KitTestEnvironment.hpp"
#include "support/SteppedWorkQueue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NimoCanvasEncoderTest, OnlyTheNewestSubmissionIsDelivered)
{
    testing::SteppedWorkQueue main;
    const auto worker = std::make_shared<testing::SteppedWorkQueue>();
    std::vector<std::string> encoded;
    std::vector<Bytes> delivered;
    int failures = 0;
    const auto encoder = NimoCanvasEncoder::create([&main](std::function<void()> work) { main.post(std::move(work)); },
                                                   worker, [&](const std::exception&) { ++failures; });
    // The tag is captured by value because the encode function runs after `submit` has returned.
    const auto submit = [&](std::uint8_t tag) {
        encoder->submit(
            [&, tag] {
                encoded.push_back(std::to_string(tag));
                return Bytes{tag};
            },
            [&](const Bytes& b) { delivered.push_back(b); });
    };
    submit(1);
    ASSERT_TRUE(worker->runNext()); // the first is encoding ...
    submit(2);                      // ... while two more arrive
    submit(3);
    EXPECT_EQ(encoder->workerCount(), 2u);
    EXPECT_EQ(encoder->deliveryCount(), 1u);
    // `||` runs the main queue only once the worker is empty, so the delivery of 1 comes up after
    // 3 has been encoded and is dropped as outdated. Submission 2 is passed over without being
    // encoded.
    while (worker->runNext() || main.runNext()) {
    }
    EXPECT_THAT(encoded, ElementsAre("1", "3"));
    EXPECT_THAT(delivered, ElementsAre(Bytes{3}));
    EXPECT_EQ(encoder->workerCount() + encoder->deliveryCount(), 0u);

    // Invalidated after encoding, before delivery: nothing arrives.
    submit(4);
    worker->runNext();
    // The result of 4 already waits on the main queue, so the check has to happen at delivery and
    // not just before encoding.
    encoder->invalidate();
    main.runNext();
    EXPECT_THAT(delivered, ElementsAre(Bytes{3}));

    // A failing encode reaches the failure function once and delivers nothing.
    encoder->submit([]() -> Bytes { throw NimoCanvasCodec::Invalid("More than 64 canvas objects"); },
                    [&](const Bytes& b) { delivered.push_back(b); });
    worker->runNext();
    main.runNext();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(delivered.size(), 1u);
}

// The coordinator with a write path the test completes by hand.
class NimoCanvasCoordinatorTest : public ::testing::Test {
protected:
    // One accepted write: the bytes, and the two callbacks by which the write path reports that
    // the last frame has started and that the write is done.
    struct Enqueued {
        std::vector<Bytes> frames;
        std::function<void()> finalStarted;
        std::function<void()> completed;
    };

    NimoCanvasCoordinatorTest()
    {
        // Capacity and acceptance are read from the fixture at the time of the call, so a test can
        // change them between commands.
        coordinator = NimoCanvasCoordinator::create(
            env.loop().runtime(), {
                                      .writeCapacity = [this] { return capacity; },
                                      .enqueue =
                                          [this](const std::vector<Bytes>& frames, std::function<void()> started,
                                                 std::function<void()> done) {
                                              if (!acceptWrites)
                                                  return false;
                                              writes.push_back({frames, std::move(started), std::move(done)});
                                              return true;
                                          },
                                      .reconnect = [this](const std::string& reason) { reconnects.push_back(reason); },
                                      .rejected = [this](int status) { rejections.push_back(status); },
                                  });
    }
    // The key of the command in the last queued write.
    int lastKey() const { return writes.back().frames[0][9]; }
    // The order matters: an answer that comes before `finalStarted` is ignored, and one that comes
    // between the two calls is held until `completed`.
    void writeOut()
    {
        writes.back().finalStarted();
        writes.back().completed();
    }
    // Leaves two writes in `writes`, the enter command (key 1) and the empty page (key 4), both
    // acknowledged, so the next offered page is the third.
    void enterAndShowEmptyPage()
    {
        coordinator->readiness(true);
        coordinator->activate();
        writeOut();
        coordinator->response(1, {0, 0xFD});
        writeOut();
        coordinator->response(4, {0, 0xFD, 0, 0, 0});
    }

    testing::KitTestEnvironment env;
    int capacity = 20;
    bool acceptWrites = true;
    std::vector<Enqueued> writes;
    std::vector<std::string> reconnects;
    std::vector<int> rejections;
    // Declared last and so destroyed first, while the environment and the fields its callbacks use
    // still exist.
    std::shared_ptr<NimoCanvasCoordinator> coordinator;
};

TEST_F(NimoCanvasCoordinatorTest, AnAnswerBeforeTheLastWriteCompletesIsAppliedWhenItDoes)
{
    coordinator->readiness(true);
    coordinator->activate();
    ASSERT_EQ(writes.size(), 1u);
    // Before the last frame has started the answer is ignored.
    coordinator->response(1, {0, 0xFD});
    writes[0].finalStarted();
    coordinator->response(1, {0, 0xFD});
    coordinator->response(1, {5, 0xFD}); // a second early answer does not replace the first
    EXPECT_EQ(writes.size(), 1u);
    // Completion applies the held success, which sends the empty page. Had the later status 5
    // replaced it, there would be a rejection and no second write.
    writes[0].completed();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(lastKey(), 4);
    EXPECT_THAT(rejections, IsEmpty());
}

TEST_F(NimoCanvasCoordinatorTest, NoAnswerWithinTheDeadlineReconnects)
{
    enterAndShowEmptyPage();
    coordinator->offer({1, 0, 1, 9}, "legacy");
    writeOut();
    // Foreign answers neither settle the flight nor cancel its deadline.
    coordinator->response(1, {0, 0xFD});
    // The key matches, but a successful page answer has five bytes, as in `enterAndShowEmptyPage`,
    // so this two-byte one does not count.
    coordinator->response(4, {0, 0xFD});
    // The two steps put the deadline between 44.9 and 45.1 seconds.
    env.loop().advance(44900ms);
    EXPECT_THAT(reconnects, IsEmpty());
    env.loop().advance(200ms);
    EXPECT_THAT(reconnects, ElementsAre("Canvas ACK timeout; reconnect before reusing a command key"));
    EXPECT_FALSE(coordinator->hasFlight());
}

TEST_F(NimoCanvasCoordinatorTest, NotReadyIsRetriedAfterOneSecond)
{
    enterAndShowEmptyPage();
    coordinator->offer({1, 0, 1, 9}, "legacy");
    writeOut();
    // A refusal may consist of the status byte alone, unlike a success.
    coordinator->response(4, {7});
    EXPECT_THAT(rejections, ElementsAre(7));
    EXPECT_TRUE(coordinator->retryPending());
    env.loop().advance(900ms);
    // Enter, empty page and offered page make three; the retry would be the fourth.
    EXPECT_EQ(writes.size(), 3u);
    env.loop().advance(200ms);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(lastKey(), 1); // the app is entered again before the page
    EXPECT_FALSE(coordinator->retryPending());

    // Readiness lost cancels a pending retry.
    writeOut();
    coordinator->response(1, {7});
    ASSERT_TRUE(coordinator->retryPending());
    coordinator->readiness(false);
    EXPECT_FALSE(coordinator->retryPending());
    env.loop().advance(2s);
    EXPECT_EQ(writes.size(), 4u);
}

TEST_F(NimoCanvasCoordinatorTest, FramesFollowTheWriteCapacityAndRefusalsRetireTheTransport)
{
    coordinator->readiness(true);
    coordinator->activate();
    writeOut();
    coordinator->response(1, {0, 0xFD});
    // The empty page makes an 11-byte message, which fits the 12 bytes a frame can carry at
    // capacity 20.
    EXPECT_EQ(writes.back().frames, NimoCanvasCodec::frames(4, Bytes{0, 0, 1}, 20));

    capacity = 512;
    writeOut();
    coordinator->response(4, {0, 0xFD, 0, 0, 0});
    // 600 bytes and the 8 added by the command make 608; at 504 bytes a frame that is two frames,
    // 504 and 104. It also shows that the new capacity applies to the next command without a
    // reconnect.
    const Bytes page(600, 0x42);
    coordinator->offer(page, "x");
    EXPECT_EQ(writes.back().frames.size(), 2u);
    EXPECT_EQ(writes.back().frames[0].size(), 512u);

    // The earlier page is still written and acknowledged; the refusal meets the page offered after
    // it.
    acceptWrites = false;
    writeOut();
    coordinator->response(4, {0, 0xFD, 0, 0, 0});
    coordinator->offer({1, 0, 1, 1}, "x");
    EXPECT_THAT(reconnects, ElementsAre("Canvas transport unavailable"));
    EXPECT_FALSE(coordinator->hasFlight());
    // Neither the flight's deadline nor a retry is left behind.
    EXPECT_FALSE(coordinator->retryPending());
    // Going past the deadline would add a second reconnect if the refused command had left its
    // timer running.
    env.loop().advance(NimoCanvasCoordinator::FLIGHT_DEADLINE + 1s);
    EXPECT_THAT(reconnects, ElementsAre("Canvas transport unavailable"));
}

} // namespace
} // namespace vorlen::nimo
