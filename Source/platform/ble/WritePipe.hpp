#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen {

// Writes without response to one characteristic of one peripheral, in the order they were handed over, each as
// soon as the link has room for it. A write that finds no room waits for the peripheral's ready-to-send report
// (the owner's delegate passes it on with readyToSend()) and fails once it has waited `roomTimeout`, so that a link
// that stops taking writes ends in an error instead of a hang. What is written, how it is cut and paced, and what
// answers it stay with the caller. Main loop only.
class WritePipe {
public:
    // Absent once the bytes went out.
    using Completion = std::function<void(const MaybeBleError&)>;

    WritePipe(PeripheralPtr peripheral, std::shared_ptr<GattCharacteristic> characteristic, Clock::duration roomTimeout,
              Runtime& runtime = Runtime::shared());
    // Waiting writes are dropped: no callback runs any more, and a coroutine that waits resumes with
    // operationCancelled.
    ~WritePipe();
    WritePipe(const WritePipe&) = delete;
    WritePipe& operator=(const WritePipe&) = delete;

    // With room and nothing waiting, the bytes go out inside this call; `done` always runs later, on the loop.
    // It gets notConnected when the peripheral is not connected, outOfSpace when no room came in time.
    void write(Bytes value, Completion done);
    // The same for a coroutine. Cancelling the caller takes its write back (it never goes out) and throws
    // operation_aborted, as any wait does.
    awaitable<MaybeBleError> write(Bytes value);

    // The pipe in `slot` when it writes to this characteristic of this peripheral, else a new one put there (the one
    // it replaces ends its waits).
    static WritePipe& serving(std::unique_ptr<WritePipe>& slot, const PeripheralPtr& peripheral,
                              const std::shared_ptr<GattCharacteristic>& characteristic, Clock::duration roomTimeout);

    // The peripheral can take writes without response again.
    void readyToSend();

    const PeripheralPtr& peripheral() const { return peripheral_; }
    const std::shared_ptr<GattCharacteristic>& characteristic() const { return characteristic_; }
    // Writes handed over that have not gone out yet.
    std::size_t waiting() const;

    // The error of a write that found no room within `roomTimeout`.
    static BleError noRoomError(Clock::duration roomTimeout);

private:
    struct State;
    using Finish = std::function<void(const MaybeBleError&)>;
    std::uint64_t enqueue(Bytes value, Finish finish);

    PeripheralPtr peripheral_;
    std::shared_ptr<GattCharacteristic> characteristic_;
    Runtime* runtime_;
    std::shared_ptr<State> state_;
};

} // namespace vorlen
