/*
 * Carries glasses audio from the driver to the host and watches that it keeps coming. LC3 packets
 * are counted, checked for sequence gaps and decoded, while PCM from a driver skips those steps;
 * both then meet in handlePcm(), which moves to the main loop if needed before the store's flags
 * decide which events go out. Each arrival also feeds the watchdog, which a repeating timer
 * consults to switch the microphone on again after silence. Counters and times gathered on the way
 * are handed out together as the health snapshot.
 */
#include "vorlen/manager/microphone/GlassesMicAudio.hpp"

#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vorlen {
namespace {

bool bluetoothFlag(std::string_view key)
{
    return stored::flag("bluetooth", key, false);
}

std::string bluetoothText(std::string_view key)
{
    return stored::text("bluetooth", key);
}

} // namespace

// alive_ holds a pointer to this object, and posted blocks keep only a weak reference to it, so
// they find nothing once the object is gone. The loop handle is taken here, so the constructing
// thread touches the runtime and the capture thread need not.
GlassesMicAudio::GlassesMicAudio(DriverProvider driver, std::function<bool()> ownAppAudioPlaying)
    : micWatchdogNow([] { return toSeconds(Clock::uptime()); }), driver_(std::move(driver)),
      ownAppAudioPlaying_(std::move(ownAppAudioPlaying)), lc3Converter_(std::make_unique<PcmConverter>()),
      alive_(std::make_shared<GlassesMicAudio*>(this)), loop_(Runtime::shared().handle())
{
}

GlassesMicAudio::~GlassesMicAudio() = default;

std::int64_t GlassesMicAudio::nowMs()
{
    return Clock::wallMillis();
}

void GlassesMicAudio::handleGlassesMicData(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                                           std::optional<std::int64_t> sequenceNumber)
{
    // Recorded before any check, so a packet that later fails to decode still counts as a sign
    // that the microphone is sending.
    recordLc3Packet(sequenceNumber);
    if (!lc3Converter_) {
        Bridge::log("MAN: LC3 converter not initialized");
        recordMicDecodeFailure();
        return;
    }
    if (lc3.size() < 3) {
        Bridge::log("MAN: Received invalid LC3 data size: " + std::to_string(lc3.size()));
        recordMicDecodeFailure();
        return;
    }
    Bytes pcm = lc3Converter_->decode(lc3, frameSize);
    if (pcm.empty()) {
        Bridge::log("MAN: Failed to decode glasses LC3 audio");
        recordMicDecodeFailure();
        return;
    }
    // Frames the codec refused are missing from the PCM: say so instead of
    // passing a shortened block off as whole.
    if (lc3Converter_->lastDecodeFailed()) {
        Bridge::log("MAN: Failed to decode part of glasses LC3 audio");
        recordMicDecodeFailure();
    }
    // Also reached after a partial decode: such a block raises the failure count and still updates
    // the time of the last PCM.
    lastPcmProducedAt_ = nowMs();
    handlePcm(std::move(pcm));
}

void GlassesMicAudio::recordLc3Packet(std::optional<std::int64_t> sequenceNumber)
{
    lastLc3ReceivedAt_ = nowMs();
    micWatchdog_.receivedAudio(micWatchdogNow());
    if (!sequenceNumber)
        return;
    // Sequence numbers are compared as one byte, so the wrap is no gap: after 255 the expected
    // value is (255 + 1) & 0xFF = 0.
    const std::int64_t s = *sequenceNumber & 0xFF;
    bool gap = false;
    // The first packet after a reset has nothing to be compared with and is accepted with any
    // number.
    if (lastLc3Sequence_) {
        const std::int64_t expected = (*lastLc3Sequence_ + 1) & 0xFF;
        if (s != expected) {
            gap = true;
            ++sequenceGapEvents_;
            Bridge::log("MAN: LC3 packet sequence mismatch. Expected: " + std::to_string(expected) +
                        ", Got: " + std::to_string(s));
        }
    }
    // The baseline follows what arrived, not what was expected. After 7, a packet 10 counts as one
    // gap event, not two lost packets, and 11 is then in order again.
    lastLc3Sequence_ = s;
    if (gap)
        Bridge::sendMicHealth(micHealth(), "sequence_gap");
}

void GlassesMicAudio::recordMicDecodeFailure()
{
    ++decodeFailures_;
    Bridge::sendMicHealth(micHealth(), "decode_failure");
}

void GlassesMicAudio::handleGlassesPcm(std::span<const std::uint8_t> pcm)
{
    if (pcm.empty())
        return;
    reportGlassesAudioActivity();
    handlePcm(Bytes(pcm.begin(), pcm.end()));
}

void GlassesMicAudio::reportGlassesAudioActivity()
{
    // Leaves the LC3 time and sequence alone, since no LC3 packet was seen on this path.
    micWatchdog_.receivedAudio(micWatchdogNow());
    lastPcmProducedAt_ = nowMs();
}

void GlassesMicAudio::handlePcm(Bytes pcm)
{
    // On the main loop the block is forwarded before this call returns; from another thread it is
    // moved into a posted task, so the caller's buffer is not needed afterwards.
    if (loop_.isMain()) {
        handleSendingPcm(std::move(pcm));
        return;
    }
    // The phone microphone's capture thread: the store and the encoder are main-loop state.
    loop_.post([weak = std::weak_ptr<GlassesMicAudio*>(alive_), block = std::move(pcm)]() mutable {
        if (auto self = weak.lock())
            (*self)->handleSendingPcm(std::move(block));
    });
}

void GlassesMicAudio::handleSendingPcm(Bytes pcm)
{
    const bool sendPcm = bluetoothFlag("should_send_pcm");
    const bool sendLc3 = bluetoothFlag("should_send_lc3");
    // Encode before the block moves into its event; the PCM event still goes first.
    std::optional<Bytes> lc3;
    if (sendLc3)
        lc3 = convertMicLc3(pcm);
    if (sendPcm)
        Bridge::sendMicPcm(std::move(pcm));
    if (lc3)
        Bridge::sendMicLc3(std::move(*lc3));
}

std::optional<GlassesMicAudio::Bytes> GlassesMicAudio::convertMicLc3(std::span<const std::uint8_t> pcm)
{
    if (!lc3Converter_) {
        Bridge::log("MAN: ERROR - LC3 converter not initialized but format is LC3");
        return std::nullopt;
    }
    // Read again for every block, so a changed frame size applies from the next one; a missing or
    // non-integer value falls back to the default.
    const auto stored = DeviceStore::shared().get("bluetooth", "lc3_frame_size");
    const std::int64_t frameSize =
        stored ? intValue(*stored).value_or(Bridge::defaultLc3FrameSizeBytes) : Bridge::defaultLc3FrameSizeBytes;
    Bytes lc3 = lc3Converter_->encode(pcm, frameSize);
    if (lc3.empty()) {
        Bridge::log("MAN: ERROR - LC3 encoding returned empty data");
        return std::nullopt;
    }
    return lc3;
}

void GlassesMicAudio::resetMicSequenceBaseline()
{
    lastLc3Sequence_.reset();
}

MicHealth GlassesMicAudio::micHealth() const
{
    return MicHealth{sequenceGapEvents_, decodeFailures_, lastLc3ReceivedAt_, lastPcmProducedAt_};
}

void GlassesMicAudio::resetMicHealth()
{
    sequenceGapEvents_ = 0;
    decodeFailures_ = 0;
    lastLc3ReceivedAt_.reset();
    lastPcmProducedAt_.reset();
    lastLc3Sequence_.reset();
    // A fresh watchdog expects nothing, so no retry can come until updateGlassesMicExpectation()
    // starts a new expectation.
    micWatchdog_ = GlassesMicWatchdog();
}

void GlassesMicAudio::updateGlassesMicExpectation()
{
    bool expected = false;
    if (auto driver = driver_ ? driver_() : nullptr) {
        // All conditions must hold at once. When one fails, the watchdog forgets its times, so a
        // microphone returning from suspension gets the full timeout before a retry.
        expected = bluetoothFlag("micEnabled") && bluetoothText("currentMic") == MicTypes::GLASSES_CUSTOM &&
                   driver->fullyBooted() && driver->hasMic() && !driver->isMicSuspendedForAudio() &&
                   !(ownAppAudioPlaying_ && ownAppAudioPlaying_());
    }
    micWatchdog_.expectAudio(expected, micWatchdogNow());
}

void GlassesMicAudio::checkAndReinitGlassesMic()
{
    // Refreshed first, so that a microphone switched off or suspended since the last check is not
    // started again.
    updateGlassesMicExpectation();
    if (!micWatchdog_.shouldRetry(micWatchdogNow()))
        return;
    Bridge::log("MAN: Expected glasses audio missing for 5 seconds; retrying mic start");
    // The retry is already noted in the watchdog, which restarts its 5 seconds. With checks 10
    // seconds apart, lasting silence therefore leads to a new attempt at each check.
    if (auto driver = driver_ ? driver_() : nullptr)
        driver->setMicEnabled(true);
}

void GlassesMicAudio::startReinitTimer()
{
    Runtime::shared().post([weak = std::weak_ptr<GlassesMicAudio*>(alive_)] {
        auto self = weak.lock();
        if (!self)
            return;
        GlassesMicAudio& audio = **self;
        // Created on the main loop, where the timer is used; a repeated start replaces the earlier
        // timer.
        audio.reinitTimer_ = std::make_unique<RepeatingTimer>(Runtime::shared());
        audio.reinitTimer_->start(reinitInterval, [weak] {
            if (auto alive = weak.lock())
                (*alive)->checkAndReinitGlassesMic();
        });
    });
}

void GlassesMicAudio::stopReinitTimer()
{
    reinitTimer_.reset();
}

} // namespace vorlen
