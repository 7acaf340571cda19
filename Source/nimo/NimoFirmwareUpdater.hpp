#pragma once

#include "vorlen/nimo/NimoOtaProtocol.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::nimo {

// Installs one firmware image over the OTA characteristics: device info, file offset, can-update, enter, the
// blocks the glasses ask for, validate, sync and reset. Knows nothing of Bluetooth; main thread only. `finished`
// is called at most once: no message on success, the failure's message otherwise; never after cancel().
class NimoFirmwareUpdater : public std::enable_shared_from_this<NimoFirmwareUpdater> {
public:
    using Write = std::function<void(const Bytes& frame, std::function<void(bool sent)> completion)>;
    using Progress = std::function<void(int percent)>;
    using Finished = std::function<void(const std::optional<std::string>& failure)>;

    static constexpr Clock::duration EXCHANGE_TIMEOUT = std::chrono::seconds(15);
    static constexpr Clock::duration BLOCK_TIMEOUT = std::chrono::seconds(30);
    static constexpr Clock::duration SYNC_TIMEOUT = std::chrono::seconds(8);
    static constexpr Clock::duration TRANSFER_LIMIT = std::chrono::seconds(1200);
    static constexpr Clock::duration PART_PAUSE = std::chrono::milliseconds(5);
    static constexpr int MAX_STALLS = 5;
    static constexpr int MAX_SYNC_PENDING = 180;
    static constexpr int MAX_SYNC_FAILURES = 8;

    // Its timers run on `runtime`.
    static std::shared_ptr<NimoFirmwareUpdater> create(Runtime& runtime, Bytes firmware, int writeCapacity, Write write,
                                                       Progress progress, Finished finished);

    void start();
    void receive(std::span<const std::uint8_t> notification);
    void cancel();

    bool done() const { return done_; }

private:
    struct Failure {
        std::string message;
    };
    using Outcome = std::variant<Bytes, Failure>;
    struct Pending {
        std::uint8_t command = 0;
        std::uint8_t sequence = 0;
        std::function<void(Outcome)> callback;
    };

    NimoFirmwareUpdater(Runtime& runtime, Bytes firmware, int writeCapacity, Write write, Progress progress,
                        Finished finished);

    Bytes nextPacket(std::uint8_t command, std::span<const std::uint8_t> params);
    void exchangeResult(std::uint8_t command, Bytes params, Clock::duration timeout,
                        std::function<void(Outcome)> callback);
    void exchange(std::uint8_t command, Bytes params, Clock::duration timeout, std::function<void(const Bytes&)> body);
    void delay(Clock::duration pause, std::function<void()> step);
    void fail(const std::string& message);
    void clearTimers();
    void checkDeviceInfo(const Bytes& body);
    void sendBlock(const NimoOtaProtocol::Slice& slice);
    void sendPart(std::shared_ptr<std::vector<Bytes>> parts, std::size_t index, NimoOtaProtocol::Slice slice);
    void blockDone(const NimoOtaProtocol::Slice& sent, const Bytes& body);
    void pollSync();

    Runtime* runtime_;
    Bytes firmware_;
    int capacity_;
    Write write_;
    Progress progress_;
    Finished finished_;
    NimoOtaProtocol::Decoder decoder_;
    std::uint8_t sequence_ = 0;
    std::shared_ptr<Pending> pending_;
    DelayedWork timer_;
    DelayedWork delay_;
    bool done_ = false;
    bool crc_ = false;
    std::vector<bool> covered_;
    std::size_t coveredCount_ = 0;
    int lastPercent_ = -1;
    int stalls_ = 0;
    Clock::time_point transferStarted_;
    int syncPending_ = 0;
    int syncFailures_ = 0;
};

} // namespace vorlen::nimo
