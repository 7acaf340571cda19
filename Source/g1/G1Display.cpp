// The G1's text, settings, bitmap, quick-note and whitelist operations.
#include "vorlen/g1/G1.hpp"

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/g1/G1Bitmap.hpp"
#include "vorlen/g1/G1Bytes.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/g1/G1Whitelist.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <cstdio>

namespace vorlen::g1 {

namespace {

// Four bytes hold the two digits and the terminator. The space goes in front of each byte but the
// first, so 15, 00 and A3 read "15 00 A3", and an empty span gives an empty string.
std::string hexSample(std::span<const std::uint8_t> bytes)
{
    std::string out;
    char hex[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (i)
            out += ' ';
        out += hex;
    }
    return out;
}

} // namespace

// --- Text --------------------------------------------------------------------------------------------------------

void G1::RN_sendText(const std::string& text)
{
    // Goes straight to the queue, past the throttle of sendTextWall. A text waiting there is left
    // alone and still goes out when its timer ends.
    queueChunks({singleTextPacket(G1Text::sanitizeForDisplay(text))});
}

awaitable<void> G1::sendText(std::string text)
{
    co_await sendTextWall(std::move(text));
}

// Sends at most one text at once per window; later ones overwrite each other in
// g1TextThrottlePending_ and a single timer sends the last. With texts A, B and C arriving inside
// one window, A goes out immediately, B starts the timer, C replaces B, and only C follows when
// the window ends.
awaitable<void> G1::sendTextWall(std::string text)
{
    // Steady time: a wall clock set back must not hold texts for the whole step.
    const auto now = Clock::now();
    // Before the first text there is no time to measure from; a billion seconds stands in, so that
    // text counts as overdue and is not held.
    const double elapsed = g1TextThrottleLastSent_ ? toSeconds(now - *g1TextThrottleLastSent_) : 1e9;
    if (elapsed >= toSeconds(g1TextThrottleWindow)) {
        g1TextThrottleLastSent_ = now;
        // A text still waiting is older than this one. Left in place, a late timer would send it
        // afterwards and put old text over new.
        g1TextThrottlePending_.reset();
        flushTextWall(text);
        co_return;
    }
    g1TextThrottlePending_ = std::move(text);
    if (!g1TextThrottleScheduled_) {
        g1TextThrottleScheduled_ = true;
        // Waits only for the rest of the window: a text that comes 0.1 s after the last send is
        // held for the window less 0.1 s. The weak pointer keeps the timer from prolonging the
        // driver's life.
        g1TextThrottleSend_ = DelayedWork::after(host_->runtime(), seconds(toSeconds(g1TextThrottleWindow) - elapsed),
                                                 [weak = weak_from_this()] {
                                                     if (auto self = weak.lock())
                                                         self->sendThrottledText();
                                                 });
    }
    co_return;
}

void G1::sendThrottledText()
{
    // Cleared before the check for a pending text, so that the next held text can start a timer
    // even when this one finds nothing to send.
    g1TextThrottleScheduled_ = false;
    if (!g1TextThrottlePending_)
        return;
    const std::string text = std::move(*g1TextThrottlePending_);
    g1TextThrottlePending_.reset();
    // The next window is counted from this send, not from the moment the text was handed in.
    g1TextThrottleLastSent_ = Clock::now();
    flushTextWall(text);
}

// Shared by the direct send, the delayed send and clearDisplay. It leaves the throttle's state
// alone, so the callers that want the window to restart must set g1TextThrottleLastSent_
// themselves.
void G1::flushTextWall(const std::string& text, std::function<void(bool acknowledged)> done)
{
    queueChunks(textHelper_.createTextWallChunks(text), true, true, std::chrono::milliseconds(10), false,
                std::chrono::milliseconds(8), std::chrono::milliseconds(100), std::move(done));
}

void G1::cancelPendingThrottledText()
{
    // Only the text is dropped. The timer runs on with g1TextThrottleScheduled_ still set: it
    // finds nothing and ends, or sends a text that was held in the meantime.
    g1TextThrottlePending_.reset();
}

awaitable<void> G1::sendDoubleTextWall(std::string top, std::string bottom)
{
    // A single text held from earlier would otherwise arrive after this one and replace it.
    cancelPendingThrottledText();
    queueChunks(textHelper_.createDoubleTextWallChunks(top, bottom), true, true, std::chrono::milliseconds(10));
    co_return;
}

// --- Settings ----------------------------------------------------------------------------------------------------

void G1::setMicEnabled(bool enabled)
{
    Bridge::log(std::string("G1: setMicEnabled() ") + (enabled ? "true" : "false"));
    // The store records the wish at once, before the glasses have answered; micMayRecord_ is what
    // follows their answer.
    host_->store().apply("glasses", "micEnabled", enabled);
    if (enabled) {
        // Raised before the packet is queued, and lowered only by an acknowledged switch-off, so
        // the flag errs towards a microphone that may be on.
        micMayRecord_ = true;
        queueChunks({micPacket(enabled)}, false, true);
        return;
    }
    // The arm's acknowledgement (0E C9) is the glasses' word that the microphone is off; five unanswered attempts or
    // an arm gone before them are not.
    const auto number = micOff_.sent();
    // Sent to the right arm only. The number ties this callback to its own switch-off, so micOff_
    // can tell the outcome of one request from that of another.
    queueChunks({micPacket(enabled)}, false, true, Clock::duration::zero(), false, std::chrono::milliseconds(8),
                std::chrono::milliseconds(100), [weak = weak_from_this(), number](bool acknowledged) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // There are three outcomes: acknowledged, the right arm gone or no longer
                    // connected, or linked but silent. Only the first lowers micMayRecord_.
                    if (acknowledged) {
                        self->micMayRecord_ = false;
                        self->micOff_.confirmed(number);
                    } else if (!self->rightPeripheral_ || self->rightPeripheral_->state() != PeripheralState::connected)
                        self->micOff_.linkLost(number);
                    else
                        self->micOff_.failed(number, "mic_off_refused",
                                             "The glasses did not acknowledge the microphone's switch-off.");
                });
}

void G1::setBrightness(std::int64_t level, bool autoMode)
{
    // The lambda captures nothing and takes everything as parameters, because a coroutine copies
    // its parameters into its frame but not the captures of a temporary lambda. The shared pointer
    // among them keeps the driver alive until the send is done.
    host_->runtime().spawn(
        [](std::shared_ptr<G1> self, std::uint8_t level, bool autoMode) -> awaitable<void> {
            co_await self->setBrightnessRaw(level, autoMode);
        }(shared_from_this(), brightnessLevel(level), autoMode),
        "G1 brightness");
}

// Expects a device level, not a percentage. The result says that the packet was queued; no
// acknowledgement is awaited.
awaitable<bool> G1::setBrightnessRaw(std::uint8_t level, bool autoMode)
{
    Bridge::log("G1: setBrightness()");
    queueChunks({brightnessPacket(level, autoMode)});
    co_return true;
}

void G1::setHeadUpAngle(std::int64_t angle)
{
    // The angle is limited to 0 to 60 here, before the spawn; setHeadUpAngleRaw and the packet
    // pass on whatever byte they get.
    host_->runtime().spawn(
        [](std::shared_ptr<G1> self, std::uint8_t angle) -> awaitable<void> {
            co_await self->setHeadUpAngleRaw(angle);
        }(shared_from_this(), headUpAngle(angle)),
        "G1 head-up angle");
}

awaitable<void> G1::setHeadUpAngleRaw(std::uint8_t angle)
{
    Bridge::log("G1: setHeadUpAngle()");
    queueChunks({headUpAnglePacket(angle)});
    co_return;
}

awaitable<void> G1::setSilentModeAsync(bool enabled)
{
    queueChunks({silentModePacket(enabled)});
    co_return;
}

void G1::setDashboardPosition(std::int64_t height, std::int64_t depth)
{
    // Clamped into a byte first: a stored value below 0 or above 255 must not wrap into the ranges.
    host_->runtime().spawn(
        [](std::shared_ptr<G1> self, std::uint8_t height, std::uint8_t depth) -> awaitable<void> {
            co_await self->setDashboardPositionRaw(height, depth);
        }(shared_from_this(), dashboardByte(height), dashboardByte(depth)),
        "G1 dashboard position");
}

awaitable<bool> G1::setDashboardPositionRaw(std::uint8_t height, std::uint8_t depth)
{
    // Advanced before the packet is built, so successive position packets carry different numbers.
    globalCounter_ = nextGlobalCounter(globalCounter_);
    queueChunks({dashboardPositionPacket(globalCounter_, height, depth)});
    co_return true;
}

void G1::exit()
{
    queueChunks({exitPacket()});
}

// Writes directly to the given arm instead of through the queue, and asks for no response. Without
// an arm or a characteristic it does nothing.
void G1::exitAllFunctions(const PeripheralPtr& to, const std::shared_ptr<GattCharacteristic>& characteristic)
{
    if (to && characteristic)
        to->writeValue(exitPacket(), characteristic, WriteType::withoutResponse);
}

// Clears by showing a single space as a text wall. It skips the throttle, and it drops a held text
// first, which would otherwise reappear on the cleared display.
void G1::clearDisplay()
{
    Bridge::log("G1: clearDisplay() - Using space");
    cancelPendingThrottledText();
    // Counted before the text is queued, so the completion cannot come first. disconnect() holds
    // the links while this is above zero.
    ++clearsUnsettled_;
    // The verdict itself is ignored: a failed clear must lower the count as well, or a held
    // disconnect would wait for it until its time limit.
    flushTextWall(" ", [weak = weak_from_this()](bool) {
        if (auto self = weak.lock())
            self->clearSettled();
    });
}

void G1::sendShutdown()
{
    // Only a log entry; no packet is sent.
    Bridge::log("sendShutdown - not supported on G1");
}

void G1::sendReboot()
{
    Bridge::log("sendReboot - not supported on G1");
}

// --- Bitmaps -----------------------------------------------------------------------------------------------------

awaitable<bool> G1::displayBitmap(std::string base64ImageData, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                  std::optional<std::int32_t>, std::optional<std::int32_t>)
{
    // Done before decoding, so a held text is dropped even when the image turns out to be
    // unusable. The four unnamed numbers are ignored.
    cancelPendingThrottledText();
    const auto decoded = PcmStreamPlayer::decodeBase64(base64ImageData);
    if (!decoded) {
        Bridge::log("G1: Failed to decode base64 image data");
        co_return false;
    }
    Bridge::log("G1: ✅ Successfully decoded base64 image data to " + std::to_string(decoded->size()) + " bytes");
    // A file without pixel data would blank nothing and only cost two acknowledged commands.
    if (decoded->size() <= BMP_HEADER_SIZE) {
        Bridge::log("G1: BMP data too small to contain pixel data");
        Bridge::log("G1: 🖼️ Single frame: Transmission FAILED");
        co_return false;
    }
    const bool sent = co_await sendBmp(invertBmpPixels(*decoded));
    Bridge::log(std::string("G1: 🖼️ Single frame: Transmission ") + (sent ? "SUCCESS" : "FAILED"));
    co_return sent;
}

awaitable<bool> G1::sendBmp(Bytes bmpData)
{
    const auto now = Clock::now();
    const double sinceLast = std::chrono::duration<double, std::milli>(now - lastFrameTime_).count();
    ++frameSequence_;
    lastFrameTime_ = now;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0f", sinceLast);
    Bridge::log("G1: 🎬 Frame " + std::to_string(frameSequence_) + ": " + ms + "ms since last frame");
    // Rounded up, so a last partial pack counts as one. The figure is used only in the log.
    const std::size_t packs = (bmpData.size() + BMP_PACK_SIZE - 1) / BMP_PACK_SIZE;
    // Logging only: at most 20 bytes from the start of each pack, and no pack from offset 600 on,
    // which keeps a large image from flooding the log.
    for (std::size_t offset = 0; offset < bmpData.size() && offset < 600; offset += BMP_PACK_SIZE) {
        const auto sample =
            std::span<const std::uint8_t>(bmpData).subspan(offset, std::min<std::size_t>(20, bmpData.size() - offset));
        Bridge::log("G1: 🔍 Chunk creation - index " + std::to_string(offset) + ", sample: " + hexSample(sample));
    }
    Bridge::log("G1: Created " + std::to_string(packs) + " packs from BMP data (VorlenOS format)");
    auto packets = createBmpChunks(bmpData);
    // The end packet travels in the same batch as the data so that nothing can be queued between
    // them.
    packets.push_back(bmpEndPacket());
    queueChunks(std::move(packets), true, true, std::chrono::milliseconds(25), false, std::chrono::milliseconds(8),
                std::chrono::milliseconds(100));
    // Queued after the image and its end packet. The checksum covers addressed(bmpData), whereas
    // the packs are cut from bmpData itself.
    queueChunks({bmpCrcPacket(calculateCRC32XZ(addressed(bmpData)))});
    co_return true;
}

awaitable<bool> G1::sendBmpCrcWithRetry(Bytes bmpData, bool sendLeft, bool sendRight, int maxAttempts,
                                        Clock::duration timeoutMs)
{
    const std::uint32_t crc = calculateCRC32(addressed(bmpData));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    Bridge::log(std::string("G1: Sending CRC command, CRC value: ") + hex);
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        queueChunks({bmpCrcPacket(crc)}, sendLeft, sendRight);
        if (timeoutMs > Clock::duration::zero()) {
            Timer timer(co_await asio::this_coro::executor);
            timer.expires_after(timeoutMs);
            boost::system::error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        Bridge::log("G1: CRC command sent successfully");
        co_return true;
    }
    Bridge::log("G1: Failed to send CRC command after " + std::to_string(maxAttempts) + " attempts");
    co_return false;
}

// --- Quick notes -------------------------------------------------------------------------------------------------

void G1::publishQuickNotes()
{
    // Hands over the whole list, not the change. The methods below edit quickNotes_ only in the
    // app and call this afterwards; sendQuickNotesToGlasses is what transmits.
    quickNotesChanged(quickNotes_);
}

awaitable<void> G1::addQuickNote(std::string text)
{
    quickNotes_.push_back(QuickNote{randomUuidString(), std::move(text), Clock::wallMillis()});
    publishQuickNotes();
    co_return;
}

awaitable<void> G1::updateQuickNote(std::string id, std::string newText)
{
    const auto it =
        std::find_if(quickNotes_.begin(), quickNotes_.end(), [&](const QuickNote& n) { return n.id == id; });
    // An unknown id changes nothing and publishes nothing. A known one keeps its id and its place
    // in the list and gets a new time.
    if (it == quickNotes_.end())
        co_return;
    *it = QuickNote{id, std::move(newText), Clock::wallMillis()};
    publishQuickNotes();
}

awaitable<void> G1::removeQuickNote(std::string id)
{
    // The list is published even when no note had this id.
    std::erase_if(quickNotes_, [&](const QuickNote& n) { return n.id == id; });
    publishQuickNotes();
    co_return;
}

awaitable<void> G1::clearQuickNotes()
{
    // Swapping with an empty vector also releases the storage, which clear() would keep.
    std::vector<QuickNote>().swap(quickNotes_);
    publishQuickNotes();
    co_return;
}

awaitable<void> G1::createQuickNoteIfNeeded(std::string text)
{
    // With notes present, the first one is overwritten and no second one is added.
    if (quickNotes_.empty())
        co_await addQuickNote(std::move(text));
    else
        co_await updateQuickNote(quickNotes_.front().id, std::move(text));
}

awaitable<void> G1::sendQuickNotesToGlasses()
{
    const auto notes = quickNotes_;
    queueChunks({quickNoteOpeningPacket()});
    // Only the first four notes are sent, in slots numbered from 1. Since addQuickNote appends,
    // with six notes the two newest stay behind.
    for (std::size_t i = 0; i < notes.size() && i < 4; ++i) {
        // The time sent is that of the transmission in whole seconds, not the time stored with the
        // note.
        const auto wallSeconds = Clock::wallMillis() / 1000;
        queueChunks({quickNotePacket(static_cast<std::uint8_t>(i + 1), notes[i].text, wallSeconds)});
    }
    co_return;
}

// --- Whitelist ---------------------------------------------------------------------------------------------------

void G1::sendWhitelist()
{
    Bridge::log("G1: sendWhitelist()");
    auto chunks = getWhitelistChunks();
    // With no chunks there is nothing to queue.
    if (chunks.empty())
        return;
    queueChunks(std::move(chunks), true, true, std::chrono::milliseconds(100), false, std::chrono::milliseconds(8),
                std::chrono::milliseconds(100));
}

} // namespace vorlen::g1
