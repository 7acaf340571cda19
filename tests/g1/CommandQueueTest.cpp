/*
 * Runs a consumer coroutine that takes commands from a CommandQueue until dequeue yields an empty
 * result. The tests call enqueue and close directly, and a waiting consumer notices once the loop
 * is polled. Closing the queue, cancelling the task and destroying the queue all end the consumer
 * through that same empty result.
 */
#include "vorlen/g1/CommandQueue.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace vorlen::g1 {
namespace {

// One chunk with the opcode as its first byte, which is where Consumer reads it back.
BufferedCommand commandOf(std::uint8_t opcode)
{
    return BufferedCommand{{{opcode, 0x01}}};
}

// Takes commands until the queue ends, keeping their opcodes.
struct Consumer {
    std::vector<int> taken;
    bool ended = false;
    asio::cancellation_signal cancel;

    void start(TestLoop& loop, CommandQueue& queue)
    {
        // The lambda captures nothing and takes pointers as parameters, because those are copied
        // into the coroutine frame while the lambda itself is a temporary that is gone after this
        // statement.
        asio::co_spawn(
            loop.io(),
            [](Consumer* self, CommandQueue* queue) -> awaitable<void> {
                while (auto command = co_await queue->dequeue())
                    self->taken.push_back(command->chunks.front().front());
                self->ended = true;
            }(this, &queue),
            asio::bind_cancellation_slot(cancel.slot(), asio::detached));
        loop.poll();
    }
};

TEST(CommandQueueTest, ServesCommandsInArrivalOrder)
{
    TestLoop loop;
    CommandQueue queue;
    queue.enqueue(commandOf(0x0A));
    queue.enqueue(commandOf(0x0B));
    Consumer consumer;
    consumer.start(loop, queue);
    EXPECT_EQ(consumer.taken, (std::vector<int>{0x0A, 0x0B}));
    // Waiting on an empty backlog; the next command wakes it.
    queue.enqueue(commandOf(0x0C));
    // Two commands arrive before the consumer can resume, so a single wake-up must not lose the
    // second.
    queue.enqueue(commandOf(0x0D));
    loop.poll();
    EXPECT_EQ(consumer.taken, (std::vector<int>{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(consumer.ended);
    // Ends the waiting task while the queue and the consumer it points to still exist.
    queue.close();
    loop.poll();
}

TEST(CommandQueueTest, CloseEndsTheConsumerAndRefusesCommands)
{
    TestLoop loop;
    CommandQueue queue;
    Consumer consumer;
    consumer.start(loop, queue);
    queue.close();
    loop.poll();
    EXPECT_TRUE(consumer.ended);
    // After close a command is dropped without an error.
    queue.enqueue(commandOf(0x0A));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(CommandQueueTest, CancelledConsumerEnds)
{
    TestLoop loop;
    CommandQueue queue;
    Consumer consumer;
    consumer.start(loop, queue);
    // The loop in the consumer has to end normally here; an exception out of dequeue would skip
    // setting ended.
    consumer.cancel.emit(asio::cancellation_type::terminal);
    loop.poll();
    EXPECT_TRUE(consumer.ended);
    // A later command stays queued for the next consumer.
    queue.enqueue(commandOf(0x0A));
    EXPECT_EQ(queue.size(), 1u);
}

TEST(CommandQueueTest, QueueGoneWhileWaitingEndsTheConsumer)
{
    TestLoop loop;
    // Declared outside the inner scope, since the task still writes to the consumer after the
    // queue is gone.
    Consumer consumer;
    {
        CommandQueue queue;
        consumer.start(loop, queue);
    }
    loop.poll();
    EXPECT_TRUE(consumer.ended);
}

} // namespace
} // namespace vorlen::g1
