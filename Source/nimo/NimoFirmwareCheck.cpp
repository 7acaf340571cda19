// After the handshake: the glasses' firmware against the kit's image, then either the canvas or an automatic
// update that owns the link until the glasses reboot.
#include "vorlen/nimo/Nimo.hpp"
#include "vorlen/nimo/NimoAudioParser.hpp"
#include "vorlen/nimo/NimoFirmwareTarget.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen::nimo {

namespace {
// Longest wait for room for one firmware frame; a link that frees none meanwhile fails the update.
constexpr auto otaRoomTimeout = std::chrono::seconds(5);
} // namespace

void Nimo::checkFirmware(bool waited)
{
    if (handshake_->state() != NimoHandshake::State::ready || firmwareState_ != FirmwareState::unknown)
        return;
    if (!waited && !(versionPackedReceived_ && versionDetailReceived_))
        return;
    firmwareTimer_.cancel();
    if (!versionPackedReceived_ || NimoFirmwareTarget::isCurrent(firmwareVersionPacked_, firmwareVersionDetail_)) {
        if (!versionPackedReceived_)
            Bridge::log("NIMO: no firmware version reply; starting normally");
        startCanvas();
        return;
    }
    Bridge::log("NIMO: firmware " + firmwareVersionPacked_ + " '" + firmwareVersionDetail_ + "' is not " +
                std::string(NimoFirmwareTarget::packedVersion) + "-" + std::string(NimoFirmwareTarget::buildTag));
    std::optional<Bytes> image;
    if (updateAttempts() < Const::maxUpdateAttempts)
        image = NimoFirmwareTarget::load();
    if (!image || !peripheral_ || !txChar_ || !otaTxChar_ || !otaRxChar_) {
        Bridge::log("NIMO: firmware update unavailable (attempts=" + std::to_string(updateAttempts().load()) +
                    "); starting normally");
        startCanvas();
        return;
    }
    const int attempt = ++updateAttempts();
    Bridge::log("NIMO: starting firmware update attempt " + std::to_string(attempt));
    showUpdateNotice();
    if (micChar_) {
        const auto off = NimoAudioParser::command(false);
        writes_->enqueue(peripheral_, micChar_, {Bytes(off.begin(), off.end())});
    }
    firmwareState_ = FirmwareState::updating;
    stopTimers();
    opusDecoder_.reset();
    storeGlasses("micEnabled", false);
    std::weak_ptr<Nimo> weak = weak_from_this();
    auto shared = std::make_shared<const Bytes>(std::move(*image));
    firmwareTimer_ =
        DelayedWork::after(host_->runtime(), Const::updateNotice, [weak, peripheral = peripheral_, shared] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->firmwareTimer_ = DelayedWork::after(self->host_->runtime(), Const::otaPrepareTimeout, [weak] {
                if (const auto self = weak.lock())
                    self->abortTransport("NIMO firmware update channel did not become ready");
            });
            self->prepareUpdateChannel(peripheral, shared);
        });
}

void Nimo::showUpdateNotice()
{
    const std::string text(NimoFirmwareTarget::updatingText);
    std::vector<Bytes> frames{NimoFrameCodec::encodeFrame(NimoProtocol::CMD_CONTROL_INSTRUCTION,
                                                          NimoProtocol::CTRL_ENTER_APP,
                                                          Bytes{NimoProtocol::APP_ID_ASR_NOTE, 0}, 0, true)};
    const auto content = NimoFrameCodec::updateContentFrames(NimoProtocol::APP_ID_ASR_NOTE, 0, 0, 0,
                                                             Bytes(text.begin(), text.end()), 501);
    frames.insert(frames.end(), content.begin(), content.end());
    writes_->enqueue(peripheral_, txChar_, frames);
}

void Nimo::prepareUpdateChannel(const PeripheralPtr& peripheral, std::shared_ptr<const Bytes> image)
{
    if (peripheral != peripheral_ || !updating() || !otaRxChar_)
        return;
    std::weak_ptr<Nimo> weak = weak_from_this();
    if (writes_->queuedCount() > 0 || writes_->activeCount() > 0) {
        // Again until the queue is idle; each turn checks the link and the update itself.
        postDelayed(host_->runtime(), std::chrono::milliseconds(20), [weak, peripheral, image] {
            if (const auto self = weak.lock())
                self->prepareUpdateChannel(peripheral, image);
        });
        return;
    }
    if (otaRxChar_->isNotifying()) {
        startUpdater(peripheral, image);
        return;
    }
    otaNotifyPending_ = [weak, peripheral, image] {
        if (const auto self = weak.lock())
            self->startUpdater(peripheral, image);
    };
    peripheral->setNotifyValue(true, otaRxChar_);
}

void Nimo::startUpdater(const PeripheralPtr& peripheral, std::shared_ptr<const Bytes> image)
{
    if (peripheral != peripheral_ || !updating())
        return;
    firmwareTimer_.cancel();
    const bool withoutResponse = otaTxChar_->properties().has(CharacteristicProperties::writeWithoutResponse);
    const auto type = withoutResponse ? WriteType::withoutResponse : WriteType::withResponse;
    const int capacity = static_cast<int>(std::min<std::size_t>(512, peripheral->maximumWriteValueLength(type)));
    if (capacity < 21) {
        abortTransport("NIMO firmware update needs a larger MTU");
        return;
    }
    Bridge::log("NIMO: firmware transfer starting (" + std::to_string(image->size()) + " bytes, write capacity " +
                std::to_string(capacity) + ")");
    std::weak_ptr<Nimo> weak = weak_from_this();
    firmwareUpdater_ = NimoFirmwareUpdater::create(
        host_->runtime(), *image, capacity,
        [weak, peripheral, withoutResponse](const Bytes& frame, std::function<void(bool)> completion) {
            const auto self = weak.lock();
            if (!self || self->peripheral_ != peripheral || !self->otaTxChar_) {
                completion(false);
                return;
            }
            if (!withoutResponse) {
                auto done = std::make_shared<std::function<void(bool)>>(completion);
                if (!self->writes_->enqueue(peripheral, self->otaTxChar_, {frame}, {}, [done] { (*done)(true); }))
                    completion(false);
                return;
            }
            auto& pipe = WritePipe::serving(self->otaPipe_, peripheral, self->otaTxChar_, otaRoomTimeout);
            // One frame at a time: the next is accepted only after the previous one's completion.
            if (pipe.waiting() > 0 || frame.size() > peripheral->maximumWriteValueLength(WriteType::withoutResponse)) {
                completion(false);
                return;
            }
            pipe.write(frame, [completion = std::move(completion)](const MaybeBleError& error) {
                if (error)
                    Bridge::log("NIMO: firmware frame not written: " + error->description);
                completion(!error);
            });
        },
        [](int percent) { Bridge::log("NIMO: firmware update " + std::to_string(percent) + "%"); },
        [weak, peripheral](const std::optional<std::string>& failure) {
            const auto self = weak.lock();
            if (!self || self->peripheral_ != peripheral)
                return;
            self->firmwareUpdater_.reset();
            if (failure) {
                self->abortTransport("NIMO firmware update failed: " + *failure);
                return;
            }
            Bridge::log("NIMO: firmware update sent; glasses are rebooting");
            self->firmwareTimer_ =
                DelayedWork::after(self->host_->runtime(), Const::postUpdateReconnect, [weak, peripheral] {
                    const auto self = weak.lock();
                    if (!self)
                        return;
                    if (self->peripheral_ == peripheral)
                        self->abortTransport("NIMO did not reboot after the firmware update");
                });
        });
    firmwareUpdater_->start();
}

void Nimo::isReadyToSendWriteWithoutResponse(const PeripheralPtr& peripheral)
{
    if (peripheral == peripheral_ && otaPipe_)
        otaPipe_->readyToSend();
}

} // namespace vorlen::nimo
