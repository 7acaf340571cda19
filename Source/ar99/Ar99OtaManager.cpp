/*
 * Runs a firmware update as a state machine driven by the glasses' frames, link events and timers.
 * A start stores the image and asks the transport for the notification channel; its confirmation
 * leads to the MTU request, the upgrade request and the negotiation. The glasses then ask for
 * ranges, which become bursts sent block by block while the transport has room, until their
 * verdict ends the update. A lost link pauses it, and the resumed update goes through the same
 * handshake again. Nearly every step can end the update from inside a call, so callers look at
 * image_ or state_ again afterwards.
 */
#include "vorlen/ar99/Ar99OtaManager.hpp"

#include "vorlen/ar99/Ar99OtaProtocol.hpp"
#include "vorlen/platform/FileUrl.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace vorlen::ar99 {

namespace {

std::string trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // The backward search stops at first, so a text of blanks alone gives an empty string instead
    // of crossing iterators.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

// One type-length-value element of a parameter block.
struct Element {
    std::uint8_t type;
    // A view into the caller's block, valid only as long as that frame is.
    std::span<const std::uint8_t> value;
};

// Walks the elements while at least three bytes remain; `visit` returns false to stop. Returns false when an
// element's value runs past the end of the block.
template <typename Visit> bool walkElements(std::span<const std::uint8_t> block, Visit visit)
{
    std::size_t at = 0;
    // at never passes block.size(), so the unsigned subtraction cannot wrap. One or two bytes left
    // at the end are ignored and do not make the block malformed.
    while (block.size() - at >= 3) {
        const std::uint8_t type = block[at];
        // The length is little-endian: bytes 02 01 mean 0x0102, or 258.
        const auto length = static_cast<std::size_t>(block[at + 1]) | static_cast<std::size_t>(block[at + 2]) << 8;
        at += 3;
        if (length > block.size() - at)
            return false;
        // A stop asked for by the visitor also answers true, so a caller that stops early must
        // look at its own result and not only at the return value.
        if (!visit(Element{type, block.subspan(at, length)}))
            return true;
        at += length;
    }
    return true;
}

std::string packetTooLargeMessage(std::size_t length, std::size_t limit)
{
    return "OTA packet too large for current BLE write length: " + std::to_string(length) + " > " +
           std::to_string(limit);
}

} // namespace

std::shared_ptr<Ar99OtaManager> Ar99OtaManager::create(Runtime& runtime)
{
    // The timers rely on weak_from_this(), which only yields a usable pointer when a shared_ptr
    // owns the manager.
    return std::shared_ptr<Ar99OtaManager>(new Ar99OtaManager(runtime));
}

bool Ar99OtaManager::isOTAInProgress() const
{
    // A paused update counts as in progress. One still waiting for its notification channel is
    // idle and does not.
    return state_ != Ar99OtaState::idle && state_ != Ar99OtaState::completed && state_ != Ar99OtaState::failed;
}

std::int64_t Ar99OtaManager::getProgress() const
{
    // Guards the division as well, since firmwareSize_ is 0 while no image is held. The result is
    // rounded down: 1500 of 4000 bytes give 37.
    if (firmwareSize_ <= 0)
        return 0;
    return currentOffset_ * 100 / firmwareSize_;
}

// Starting.

bool Ar99OtaManager::startOTA(const std::string& filePath)
{
    const auto path = trimmed(filePath);
    if (path.empty()) {
        notifyError(Ar99OtaErrorCode::unknownError, "Firmware file path is empty");
        return false;
    }
    const auto resolved = fileUrlPath(path).value_or(std::filesystem::path(path));
    // A NUL would end the path early: the file opened would not be the one the text names.
    const bool whole = resolved.native().find('\0') == std::string::npos;
    const auto image = whole ? Ar99OtaImage::open(resolved) : nullptr;
    if (!image) {
        notifyError(Ar99OtaErrorCode::unknownError, "Failed to read firmware file");
        return false;
    }
    return startImage(image);
}

bool Ar99OtaManager::startOTA(Bytes data)
{
    return startImage(std::make_shared<const Ar99OtaImage>(std::move(data)));
}

bool Ar99OtaManager::startImage(std::shared_ptr<const Ar99OtaImage> image)
{
    if (isOTAInProgress()) {
        Bridge::log("Ar99OtaManager: OTA is already in progress");
        return false;
    }
    // The size checks come before any member is changed, so a refused image leaves the manager as
    // it was.
    if (image->size() <= 0) {
        notifyError(Ar99OtaErrorCode::packageSizeError, "Firmware data is empty");
        return false;
    }
    if (image->size() > Ar99OtaImage::maximumSize) {
        notifyError(Ar99OtaErrorCode::packageSizeError,
                    "Firmware image is too large: " + std::to_string(image->size()) + " bytes > " +
                        std::to_string(Ar99OtaImage::maximumSize) + " bytes");
        return false;
    }
    // A finished or failed update leaves its end state behind; onOtaNotifyEnabled() would not go
    // on from there, only from idle or a pause.
    state_ = Ar99OtaState::idle;
    otaNotifyEnabled_ = false;
    cancelTimeout();
    cancelReconnectTimeout();
    bursts_.clear();
    // Taken before the move below leaves the pointer empty.
    firmwareSize_ = image->size();
    image_ = std::move(image);
    blockSize_ = defaultBlockSize;
    currentOffset_ = 0;
    const auto transport = transport_.lock();
    if (!transport) {
        notifyError(Ar99OtaErrorCode::unknownError, "OTA transport is not initialized");
        // A refused start leaves nothing behind that a later link event could take up.
        cleanupFirmware();
        return false;
    }
    // The image must be in place by now: a transport whose channel is already on calls
    // onOtaNotifyEnabled() from inside this call, and that does nothing without an image.
    if (!transport->enableOtaNotification()) {
        notifyError(Ar99OtaErrorCode::unknownError, "OTA service was not found");
        cleanupFirmware();
        return false;
    }
    // The glasses must confirm the update channel in time, as they must answer every later step.
    if (image_)
        startTimeout();
    return true;
}

void Ar99OtaManager::onOtaNotifyEnabled()
{
    otaNotifyEnabled_ = true;
    if (!hasImage())
        return;
    // Both a fresh start and a resumed update go on from here. In any other state the handshake is
    // already under way, and a repeated confirmation must not start it over.
    if (state_ != Ar99OtaState::idle && state_ != Ar99OtaState::pausedDisconnected)
        return;
    postDelayed(*runtime_, notifyToRequestDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // Asked again because the state may have changed during the delay. If two confirmations
        // each started a timer, the first moves the state to requesting and the second then does
        // nothing.
        if (self && (self->state_ == Ar99OtaState::idle || self->state_ == Ar99OtaState::pausedDisconnected))
            self->sendUpgradeRequest();
    });
}

// Despite its name this sends no upgrade frame yet: it asks for the MTU, and the frame follows
// from onMtuNegotiated().
bool Ar99OtaManager::sendUpgradeRequest()
{
    if (!isBluetoothConnected()) {
        // A paused update waits for its glasses until the reconnect time-out; one that has not reached the glasses
        // yet ends here.
        if (state_ == Ar99OtaState::pausedDisconnected)
            return false;
        notifyError(Ar99OtaErrorCode::unknownError, "Bluetooth is not connected");
        cleanupFirmware();
        return false;
    }
    if (!hasImage()) {
        state_ = Ar99OtaState::idle;
        return false;
    }
    // Only here does a resumed update stop its reconnect clock, so a link that comes back without
    // a working notification channel still runs into that time-out.
    cancelReconnectTimeout();
    // Set before the MTU is asked for, because handleMtuNegotiatedForOta() takes an answer in this
    // state only.
    state_ = Ar99OtaState::requesting;
    if (const auto transport = transport_.lock())
        transport->requestMtu(requestedMtu);
    startTimeout();
    return true;
}

bool Ar99OtaManager::handleMtuNegotiatedForOta(bool success)
{
    // False tells the caller that the answer belonged to no waiting update and changed nothing.
    if (state_ != Ar99OtaState::requesting)
        return false;
    if (!success)
        handleOTAFailure(Ar99OtaErrorCode::unknownError, "MTU negotiation failed");
    else
        onMtuNegotiated();
    return true;
}

void Ar99OtaManager::onMtuNegotiated()
{
    // The step time-out started in sendUpgradeRequest() is not renewed here, so it covers the MTU
    // answer, this delay and the glasses' reply together.
    postDelayed(*runtime_, mtuToUpgradeDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // A pause, a cancel or a failure during the delay changes the state, and the request is
        // then not sent.
        if (self && self->state_ == Ar99OtaState::requesting)
            self->sendOtaData(Ar99OtaProtocol::buildRequestUpgrade(self->firmwareSize_));
    });
}

// Frames of the glasses.

void Ar99OtaManager::handleOTAResponse(std::span<const std::uint8_t> value)
{
    const auto header = Ar99OtaProtocol::parseFrameHeader(value);
    if (!header || header->serviceId != Ar99OtaCommand::serviceId)
        return;
    // Frames that come after the update ended belong to no update: a late one must not end it a second time.
    if (!image_)
        return;
    if (!awaitsFrame(header->command))
        return;
    // Stopped only once the frame has been accepted, so a stray frame cannot disarm the time-out.
    // The handlers below start it again as long as the update goes on.
    cancelTimeout();
    std::optional<std::span<const std::uint8_t>> parameters;
    const auto announced = static_cast<std::size_t>(header->parameterLength);
    // The parameters are passed on only when all announced bytes have arrived. A frame cut short
    // reaches its handler without any, and bytes beyond the announced length are left out.
    if (announced >= 1 && value.size() >= Ar99OtaProtocol::headerLength + announced)
        parameters = value.subspan(Ar99OtaProtocol::headerLength, announced);
    switch (header->command) {
    case Ar99OtaCommand::requestUpgrade:
        handleUpgradeRequestResponse(parameters);
        break;
    case Ar99OtaCommand::connectNegotiation:
        handleNegotiationResponse(parameters);
        break;
    case Ar99OtaCommand::requireImageData:
        handleRequireImageData(parameters);
        break;
    case Ar99OtaCommand::validateImage:
        handleValidateImageResponse(parameters);
        break;
    case Ar99OtaCommand::negotiationResult:
        handleNegotiationResultResponse();
        break;
    case Ar99OtaCommand::sendImageData:
        handleImageDataResponse(parameters);
        break;
    default:
        startTimeout();
        break;
    }
}

// Before this update has asked the glasses anything, or before they took its upgrade request, what they send
// answers an update this one replaced: their verdict on that image, or their request for more of it.
bool Ar99OtaManager::awaitsFrame(std::uint8_t command) const
{
    if (state_ == Ar99OtaState::idle || state_ == Ar99OtaState::pausedDisconnected)
        return false;
    const bool ofTheImage = command == Ar99OtaCommand::requireImageData || command == Ar99OtaCommand::validateImage ||
                            command == Ar99OtaCommand::sendImageData;
    // While requesting, the reply to the upgrade request passes but a request for blocks is
    // dropped; from negotiating on, both pass.
    return !ofTheImage || state_ != Ar99OtaState::requesting;
}

void Ar99OtaManager::handleUpgradeRequestResponse(std::optional<std::span<const std::uint8_t>> parameters)
{
    // Three bytes are the type and length of one element, the least that can be walked.
    if (!parameters || parameters->size() < 3)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid upgrade response");
    bool accepted = false;
    std::optional<std::int64_t> refused;
    const bool whole = walkElements(*parameters, [&](const Element& element) {
        // Only the value 100000 accepts, as in the element 7F 04 00 A0 86 01 00. The walk goes on
        // after it, so a refusal later in the same block still wins.
        if (element.type == 0x7F && element.value.size() >= 4) {
            const auto result = Ar99OtaByteUtils::readInt32LE(element.value, 0);
            if (result != 100000) {
                refused = result;
                return false;
            }
            accepted = true;
        }
        return true;
    });
    // Tested before whole, because a refusal stops the walk and walkElements() then answers true.
    if (refused)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Upgrade request failed: " + std::to_string(*refused));
    if (!whole)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid upgrade TLV");
    if (!accepted)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Upgrade request was rejected");
    // Set before the frame is sent: a failure inside sendOtaData() sets failed, which a later
    // assignment would overwrite.
    state_ = Ar99OtaState::negotiating;
    sendOtaData(Ar99OtaProtocol::buildConnectNegotiation());
    // If sending has ended the update, no time-out may be started, since it would report a second
    // failure for it.
    if (state_ == Ar99OtaState::negotiating)
        startTimeout();
}

void Ar99OtaManager::handleNegotiationResponse(std::optional<std::span<const std::uint8_t>> parameters)
{
    if (!parameters || parameters->size() < 3)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid negotiation response");
    std::int64_t negotiated = 0;
    const bool whole = walkElements(*parameters, [&](const Element& element) {
        if (element.type == 0x03 && element.value.size() >= 2) {
            const auto size = Ar99OtaByteUtils::readUInt16LE(element.value, 0);
            // A size of zero is ignored. When no element gives a usable size, blockSize_ stays as
            // it is and the negotiation still goes on.
            if (size > 0)
                negotiated = size;
        }
        return true;
    });
    if (!whole)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid negotiation TLV");
    if (negotiated > 0) {
        // The data frame's 16-bit length field must still announce the block and its five leading bytes.
        const auto frameLength = static_cast<std::size_t>(negotiated) + Ar99OtaProtocol::dataFrameOverhead;
        if (static_cast<std::size_t>(negotiated) + 5 > Ar99OtaProtocol::maximumParameterLength)
            return handleOTAFailure(Ar99OtaErrorCode::unknownError,
                                    packetTooLargeMessage(frameLength, Ar99OtaProtocol::maximumParameterLength +
                                                                           Ar99OtaProtocol::headerLength));
        blockSize_ = negotiated;
    }
    state_ = Ar99OtaState::waitingReady;
    sendOtaData(Ar99OtaProtocol::buildNegotiationResult());
    if (state_ == Ar99OtaState::waitingReady)
        startTimeout();
}

void Ar99OtaManager::handleNegotiationResultResponse()
{
    // The frame's arrival alone is the go-ahead; its parameters are not looked at.
    state_ = Ar99OtaState::transferring;
    startTimeout();
}

void Ar99OtaManager::handleRequireImageData(std::optional<std::span<const std::uint8_t>> parameters)
{
    if (!parameters || parameters->size() < 3)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid image data request");
    // An element that is left out keeps its zero, which means the start of the image for the
    // offset and everything up to its end for the length.
    std::int64_t offset = 0;
    std::int64_t length = 0;
    const bool whole = walkElements(*parameters, [&](const Element& element) {
        if (element.type == 0x01 && element.value.size() >= 4)
            offset = Ar99OtaByteUtils::readInt32LE(element.value, 0);
        else if (element.type == 0x02 && element.value.size() >= 4)
            length = Ar99OtaByteUtils::readInt32LE(element.value, 0);
        return true;
    });
    if (!whole)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid image data TLV");
    // An offset equal to the image size is valid: there is nothing left to send, and only the
    // time-out starts again.
    if (!hasImage() || offset < 0 || offset > firmwareSize_)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid firmware offset");
    if (offset < firmwareSize_) {
        std::int64_t count = firmwareSize_ - offset;
        // With an image of 10000 bytes, offset 8000 and length 4096 give 2000 bytes, while length
        // 1000 gives the range from 8000 to 9000.
        if (length > 0)
            count = std::min(count, length);
        // Requests are served in the order they came, and the block sequence starts at 0 for each.
        bursts_.push_back(Burst{offset, offset + count, 0});
        continueBurst();
        // A frame the transport could not carry, or a block the file no longer had, has ended the update.
        if (!image_)
            return;
    }
    startTimeout();
}

std::size_t Ar99OtaManager::queuedFrames() const
{
    const auto transport = transport_.lock();
    // Without a transport the count is 0, so continueBurst() goes on to sendOtaData(), which ends
    // the update with an error.
    return transport ? transport->queuedOtaFrames() : 0;
}

void Ar99OtaManager::onOtaRoom()
{
    if (!bursts_.empty())
        continueBurst();
}

// Hands the bursts' frames over while the transport holds fewer than burstWindow, reading each block as it goes;
// the rest follows as the transport writes. A transport that takes every frame at once gets burstWindow per turn of
// the loop.
void Ar99OtaManager::continueBurst()
{
    // A transport or a progress callback may call back into this method while a frame is being
    // handed over. The nested call leaves the work to the loop already running, which keeps the
    // blocks in order.
    if (producing_)
        return;
    producing_ = true;
    std::size_t handed = 0;
    while (!bursts_.empty() && handed < burstWindow && queuedFrames() < burstWindow) {
        auto& burst = bursts_.front();
        // The last block may be shorter: a burst from 8000 to 10000 with blocks of 512 goes out as
        // 512, 512, 512 and 464, numbered 0 to 3.
        const auto take = std::min(burst.end - burst.next, blockSize_);
        // image_ needs no test here because whatever drops the image also clears bursts_, and the
        // loop looks at it again after each frame.
        const auto block = image_->read(burst.next, static_cast<std::size_t>(take));
        if (!block) {
            // Every way out of the loop must reset this flag, or no later burst would ever be
            // sent.
            producing_ = false;
            return handleOTAFailure(Ar99OtaErrorCode::unknownError, "Failed to read firmware file");
        }
        const auto sequence = burst.sequence++;
        burst.next += take;
        // Copied, because the burst is popped before its end is used for the progress. The
        // bookkeeping is finished before sending, as a failed send clears bursts_ and leaves the
        // reference dangling.
        const auto end = burst.end;
        const bool last = burst.next >= end;
        if (last)
            bursts_.pop_front();
        sendOtaData(Ar99OtaProtocol::buildSendImageData(sequence, *block));
        ++handed;
        // Progress is reported once per finished burst, not for each block, and not when its last
        // frame has ended the update.
        if (last && image_) {
            currentOffset_ = end;
            notifyProgress(currentOffset_, getProgress());
        }
        // A frame the transport could not carry has ended the update, and so may the progress report's reader.
        if (!image_) {
            producing_ = false;
            return;
        }
    }
    producing_ = false;
    // The glasses must answer within the step time-out of the last frame handed over.
    if (handed > 0)
        startTimeout();
    // There is still room when the loop stopped at its own limit, so it posts its own
    // continuation. A full transport calls onOtaRoom() once it has written.
    if (!bursts_.empty() && queuedFrames() < burstWindow)
        runtime_->post([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->onOtaRoom();
        });
}

void Ar99OtaManager::handleImageDataResponse(std::optional<std::span<const std::uint8_t>> parameters)
{
    if (!parameters || parameters->size() < 5)
        return handleOTAFailure(Ar99OtaErrorCode::protocolError, "Invalid image data response");
    // This reply is not made of elements: four bytes of little-endian offset, then a status. 00 10
    // 00 00 00 means offset 4096 and success.
    const auto offset = Ar99OtaByteUtils::readInt32LE(*parameters, 0);
    const auto status = (*parameters)[4];
    // A non-zero status is itself passed on as the error code.
    if (status != 0)
        return handleOTAFailure(status, "Firmware data write failed");
    currentOffset_ = offset;
    startTimeout();
}

void Ar99OtaManager::handleValidateImageResponse(std::optional<std::span<const std::uint8_t>> parameters)
{
    std::optional<std::uint8_t> result;
    // Four bytes make the smallest element that carries a value, such as 01 01 00 01, which gives
    // the result 1.
    if (parameters && parameters->size() >= 4)
        walkElements(*parameters, [&](const Element& element) {
            if (element.type == 0x01 && !element.value.empty()) {
                result = element.value[0];
                return false;
            }
            return true;
        });
    if (!result && parameters && !parameters->empty())
        result = (*parameters)[0];
    // With no result at all the comparison is false, so an empty answer fails the update.
    if (result == 1)
        handleOTASuccess();
    else
        handleOTAFailure(Ar99OtaErrorCode::firmwareValidationFailed, "Firmware validation failed");
}

// Ending.

void Ar99OtaManager::notifyError(int code, const std::string& message)
{
    if (callbacks_ && callbacks_->onError)
        callbacks_->onError(code, message);
}

void Ar99OtaManager::notifyProgress(std::int64_t offset, std::int64_t progress)
{
    if (callbacks_ && callbacks_->onProgress)
        callbacks_->onProgress(offset, firmwareSize_, progress);
}

void Ar99OtaManager::handleOTASuccess()
{
    state_ = Ar99OtaState::completed;
    currentOffset_ = firmwareSize_;
    cancelTimeout();
    cancelReconnectTimeout();
    notifyProgress(firmwareSize_, 100);
    // The callbacks are looked up anew because the progress callback may have removed them.
    if (callbacks_ && callbacks_->onCompleted)
        callbacks_->onCompleted(false);
    cleanupFirmware();
}

void Ar99OtaManager::handleOTAFailure(int code, const std::string& message)
{
    state_ = Ar99OtaState::failed;
    cancelTimeout();
    cancelReconnectTimeout();
    // Reported before the cleanup, so that the callback can still read how far the update came;
    // the driver's onError asks getProgress() for it.
    notifyError(code, message);
    cleanupFirmware();
}

bool Ar99OtaManager::handleTransportFailure(const std::string& message)
{
    // False means there was no update to end and nothing was reported, which is how the driver
    // knows to send the failure itself.
    if (!image_)
        return false;
    handleOTAFailure(Ar99OtaErrorCode::unknownError, message);
    return true;
}

void Ar99OtaManager::cleanupFirmware()
{
    // state_ is left alone, so completed or failed stays readable until the next start.
    image_.reset();
    bursts_.clear();
    firmwareSize_ = 0;
    currentOffset_ = 0;
    blockSize_ = defaultBlockSize;
    otaNotifyEnabled_ = false;
    cancelTimeout();
    cancelReconnectTimeout();
}

void Ar99OtaManager::cancelOTA()
{
    // Cancelling is local: no frame tells the glasses. State and image go first, so onCancelled
    // finds no update in progress.
    state_ = Ar99OtaState::idle;
    otaNotifyEnabled_ = false;
    image_.reset();
    bursts_.clear();
    firmwareSize_ = 0;
    currentOffset_ = 0;
    cancelTimeout();
    cancelReconnectTimeout();
    if (callbacks_ && callbacks_->onCancelled)
        callbacks_->onCancelled();
    cleanupFirmware();
}

// Time-outs and the link.

void Ar99OtaManager::startTimeout()
{
    // The handler does not look at the state, so this time-out has to be cancelled wherever an
    // update ends or pauses. The weak pointer lets the manager be destroyed while it is pending.
    timeoutItem_ = DelayedWork::after(*runtime_, stepTimeout, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->handleOTAFailure(Ar99OtaErrorCode::unknownError, "OTA timed out");
    });
}

void Ar99OtaManager::startReconnectTimeout()
{
    reconnectTimeoutItem_ = DelayedWork::after(*runtime_, reconnectTimeout, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // An update that has resumed or ended by now is no longer paused and is left alone.
        if (self && self->state_ == Ar99OtaState::pausedDisconnected)
            self->handleOTAFailure(Ar99OtaErrorCode::unknownError,
                                   "Bluetooth disconnected during AR99 OTA. Reconnect timed out; please try the "
                                   "update again.");
    });
}

// Also an update still waiting for the glasses to confirm the update channel pauses: it is as much under way.
void Ar99OtaManager::onBleDisconnected()
{
    if (!hasImage() || state_ == Ar99OtaState::completed || state_ == Ar99OtaState::failed)
        return;
    // The new link needs its own confirmation of the channel, and isBluetoothConnected() stays
    // false until then. The bursts go too, since the glasses name the ranges they want again after
    // the new handshake.
    otaNotifyEnabled_ = false;
    bursts_.clear();
    // A second loss does not restart the 90 s.
    if (state_ == Ar99OtaState::pausedDisconnected)
        return;
    state_ = Ar99OtaState::pausedDisconnected;
    cancelTimeout();
    startReconnectTimeout();
    if (callbacks_ && callbacks_->onPausedWaitingReconnect)
        callbacks_->onPausedWaitingReconnect();
}

void Ar99OtaManager::tryResumeOtaAfterGattReady()
{
    if (state_ != Ar99OtaState::pausedDisconnected || !hasImage())
        return;
    // State and reconnect clock stay as they are: the confirmation brings the update on through
    // onOtaNotifyEnabled(). If the channel cannot be enabled, it stays paused until the time-out.
    if (const auto transport = transport_.lock())
        (void)transport->enableOtaNotification();
}

void Ar99OtaManager::sendOtaData(const Bytes& frame)
{
    const auto transport = transport_.lock();
    // This ends the update before returning, which is why callers test state_ or image_ after each
    // send.
    if (!transport)
        return handleOTAFailure(Ar99OtaErrorCode::unknownError, "OTA transport is not initialized");
    transport->sendOtaData(frame);
}

bool Ar99OtaManager::isBluetoothConnected() const
{
    const auto transport = transport_.lock();
    // A live link is not enough: without the confirmed channel the glasses' answers could not
    // arrive.
    return transport && transport->isBleConnected() && otaNotifyEnabled_;
}

} // namespace vorlen::ar99
