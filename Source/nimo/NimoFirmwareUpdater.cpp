#include "vorlen/nimo/NimoFirmwareUpdater.hpp"

#include <chrono>

namespace vorlen::nimo {

namespace P = NimoOtaProtocol;

std::shared_ptr<NimoFirmwareUpdater> NimoFirmwareUpdater::create(Runtime& runtime, Bytes firmware, int writeCapacity,
                                                                 Write write, Progress progress, Finished finished)
{
    return std::shared_ptr<NimoFirmwareUpdater>(new NimoFirmwareUpdater(
        runtime, std::move(firmware), writeCapacity, std::move(write), std::move(progress), std::move(finished)));
}

NimoFirmwareUpdater::NimoFirmwareUpdater(Runtime& runtime, Bytes firmware, int writeCapacity, Write write,
                                         Progress progress, Finished finished)
    : runtime_(&runtime), firmware_(std::move(firmware)), capacity_(std::min(512, writeCapacity)),
      write_(std::move(write)), progress_(std::move(progress)), finished_(std::move(finished)),
      covered_(firmware_.size(), false), transferStarted_(Clock::now())
{
}

Bytes NimoFirmwareUpdater::nextPacket(std::uint8_t command, std::span<const std::uint8_t> params)
{
    ++sequence_;
    auto frame = P::request(command, sequence_, params);
    if (frame.size() > static_cast<std::size_t>(capacity_))
        throw P::ProtocolError("OTA request exceeds the negotiated write capacity");
    return frame;
}

void NimoFirmwareUpdater::exchangeResult(std::uint8_t command, Bytes params, Clock::duration timeout,
                                         std::function<void(Outcome)> callback)
{
    if (done_)
        return;
    Bytes frame;
    try {
        frame = nextPacket(command, params);
    } catch (const P::ProtocolError& e) {
        callback(Failure{e.message()});
        return;
    }
    auto pending = std::make_shared<Pending>(Pending{command, sequence_, std::move(callback)});
    pending_ = pending;
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    timer_ = DelayedWork::after(*runtime_, timeout, [weak, pending, command] {
        const auto self = weak.lock();
        if (!self || self->pending_ != pending || self->done_)
            return;
        self->pending_.reset();
        pending->callback(Failure{"OTA command " + std::to_string(command) + " timed out"});
    });
    write_(frame, [weak, pending](bool sent) {
        const auto self = weak.lock();
        if (sent || !self || self->pending_ != pending || self->done_)
            return;
        self->pending_.reset();
        self->timer_.cancel();
        pending->callback(Failure{"OTA write failed"});
    });
}

void NimoFirmwareUpdater::exchange(std::uint8_t command, Bytes params, Clock::duration timeout,
                                   std::function<void(const Bytes&)> body)
{
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    exchangeResult(command, std::move(params), timeout, [weak, body = std::move(body)](Outcome outcome) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (const auto* failure = std::get_if<Failure>(&outcome)) {
            self->fail(failure->message);
            return;
        }
        try {
            body(std::get<Bytes>(outcome));
        } catch (const P::ProtocolError& e) {
            self->fail(e.message());
        }
    });
}

void NimoFirmwareUpdater::receive(std::span<const std::uint8_t> notification)
{
    if (done_)
        return;
    std::vector<P::Response> responses;
    try {
        responses = decoder_.feed(notification);
    } catch (const P::ProtocolError& e) {
        fail(e.message());
        return;
    }
    const auto keep = shared_from_this();
    for (const auto& r : responses) {
        if (done_)
            return;
        if (!pending_ || pending_->command != r.command || pending_->sequence != r.sequence)
            continue;
        const auto pending = std::exchange(pending_, nullptr);
        timer_.cancel();
        if (r.status != 0)
            pending->callback(
                Failure{"OTA command " + std::to_string(r.command) + " returned status " + std::to_string(r.status)});
        else
            pending->callback(r.body);
    }
}

void NimoFirmwareUpdater::fail(const std::string& message)
{
    if (done_)
        return;
    done_ = true;
    clearTimers();
    finished_(message);
}

void NimoFirmwareUpdater::cancel()
{
    done_ = true;
    clearTimers();
}

void NimoFirmwareUpdater::clearTimers()
{
    timer_.cancel();
    delay_.cancel();
    pending_.reset();
    decoder_.reset();
}

void NimoFirmwareUpdater::delay(Clock::duration pause, std::function<void()> step)
{
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    delay_ = DelayedWork::after(*runtime_, pause, [weak, step = std::move(step)] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->done_)
            return;
        try {
            step();
        } catch (const P::ProtocolError& e) {
            self->fail(e.message());
        }
    });
}

void NimoFirmwareUpdater::start()
{
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    exchange(P::info, {0xFF, 0xFF, 0xFF, 0xFF}, EXCHANGE_TIMEOUT, [weak](const Bytes& body) {
        if (auto self = weak.lock())
            self->checkDeviceInfo(body);
    });
}

void NimoFirmwareUpdater::checkDeviceInfo(const Bytes& body)
{
    const auto entries = P::deviceInfo(body);
    const auto is = [&](std::uint8_t tag, const Bytes& value) {
        const auto found = entries.find(tag);
        return found != entries.end() && found->second == value;
    };
    const auto tag2 = entries.find(2);
    if (!is(3, {0x01}) || !is(5, {0x01}) || tag2 == entries.end() || tag2->second.size() != 2)
        throw P::ProtocolError("Both arms must be connected and ready to update");
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    exchange(P::fileOffsetCommand, {}, EXCHANGE_TIMEOUT, [weak](const Bytes& offsetBody) {
        const auto self = weak.lock();
        if (!self)
            return;
        const Bytes slice = P::firmwareSlice(self->firmware_, P::fileOffset(offsetBody));
        self->exchange(P::canUpdate, slice, EXCHANGE_TIMEOUT, [weak](const Bytes& answer) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (answer != Bytes{0x00} && answer != Bytes{0x03})
                throw P::ProtocolError("Glasses refused the firmware (battery or prerequisites)");
            self->exchange(P::enter, {}, EXCHANGE_TIMEOUT, [weak](const Bytes& entry) {
                const auto self = weak.lock();
                if (!self)
                    return;
                const auto result = P::enterResult(entry);
                self->crc_ = result.crc;
                self->transferStarted_ = Clock::now();
                self->sendBlock(result.slice);
            });
        });
    });
}

void NimoFirmwareUpdater::sendBlock(const P::Slice& slice)
{
    if (Clock::now() - transferStarted_ > TRANSFER_LIMIT)
        throw P::ProtocolError("Transfer exceeded 20 minutes");
    auto parts = std::make_shared<std::vector<Bytes>>(P::blockParts(firmware_, slice, crc_, capacity_));
    sendPart(std::move(parts), 0, slice);
}

void NimoFirmwareUpdater::sendPart(std::shared_ptr<std::vector<Bytes>> parts, std::size_t index, P::Slice slice)
{
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    if (index + 1 == parts->size()) {
        exchange(P::block, (*parts)[index], BLOCK_TIMEOUT, [weak, slice](const Bytes& body) {
            if (auto self = weak.lock())
                self->blockDone(slice, body);
        });
        return;
    }
    const Bytes frame = nextPacket(P::block, (*parts)[index]);
    write_(frame, [weak, parts, index, slice](bool sent) {
        const auto self = weak.lock();
        if (!self || self->done_)
            return;
        if (!sent) {
            self->fail("OTA write failed");
            return;
        }
        self->delay(PART_PAUSE, [weak, parts, index, slice] {
            if (auto self = weak.lock())
                self->sendPart(parts, index + 1, slice);
        });
    });
}

void NimoFirmwareUpdater::blockDone(const P::Slice& sent, const Bytes& body)
{
    const auto result = P::blockResult(body);
    std::size_t fresh = 0;
    for (std::uint64_t i = sent.offset; i < sent.offset + static_cast<std::uint64_t>(sent.length); ++i)
        if (!covered_[i]) {
            covered_[i] = true;
            ++fresh;
        }
    coveredCount_ += fresh;
    stalls_ = fresh == 0 ? stalls_ + 1 : 0;
    if (stalls_ >= MAX_STALLS)
        throw P::ProtocolError("Five repeated blocks without progress");
    const int percent = static_cast<int>(coveredCount_ * 100 / firmware_.size());
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        progress_(percent);
    }
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    if (result.slice.empty()) {
        exchange(P::validate, {}, BLOCK_TIMEOUT, [weak](const Bytes& answer) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (answer != Bytes{0x00})
                throw P::ProtocolError("Glasses rejected the transferred image");
            self->pollSync();
        });
        return;
    }
    P::firmwareSlice(firmware_, result.slice);
    const auto next = result.slice;
    delay(std::chrono::milliseconds(result.delayMs), [weak, next] {
        if (auto self = weak.lock())
            self->sendBlock(next);
    });
}

void NimoFirmwareUpdater::pollSync()
{
    std::weak_ptr<NimoFirmwareUpdater> weak = weak_from_this();
    exchangeResult(P::sync, {}, SYNC_TIMEOUT, [weak](Outcome outcome) {
        const auto self = weak.lock();
        if (!self || self->done_)
            return;
        const auto* body = std::get_if<Bytes>(&outcome);
        if (body && *body == Bytes{0x00}) {
            Bytes reset;
            try {
                reset = self->nextPacket(P::reset, Bytes{0x00});
            } catch (const P::ProtocolError& e) {
                self->fail(e.message());
                return;
            }
            self->write_(reset, [](bool) {});
            self->done_ = true;
            self->clearTimers();
            self->finished_(std::nullopt);
            return;
        }
        if (body && *body == Bytes{0x01})
            ++self->syncPending_;
        else
            ++self->syncFailures_;
        if (self->syncPending_ >= MAX_SYNC_PENDING || self->syncFailures_ >= MAX_SYNC_FAILURES) {
            self->fail("Arms did not finish synchronizing; no reboot sent");
            return;
        }
        self->delay(std::chrono::seconds(1), [weak] {
            if (auto self = weak.lock())
                self->pollSync();
        });
    });
}

} // namespace vorlen::nimo
