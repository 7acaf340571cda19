#pragma once

#include "vorlen/g1/BufferedCommand.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <deque>
#include <memory>
#include <optional>

namespace vorlen::g1 {

// The driver's one backlog of commands, served in arrival order by one consumer, the processing loop. Never drops,
// merges or reorders a command while open. Main loop only.
class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Appends the command and wakes a waiting consumer; a closed queue drops it.
    void enqueue(BufferedCommand command);
    // The oldest command, waiting for one when the backlog is empty; nothing once the queue is closed or the
    // consumer is cancelled.
    awaitable<std::optional<BufferedCommand>> dequeue();
    // Ends the consumer's wait and refuses further commands: the driver that owns the queue is going away.
    void close();

    std::size_t size() const;
    bool closed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vorlen::g1
