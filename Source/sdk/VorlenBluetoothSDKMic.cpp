#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"

#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen {

void VorlenBluetoothSDK::setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data)
{
    onMain([&] {
        // Disabling keeps the preferred microphone and clears every delivery flag.
        if (enabled)
            DeviceStore::shared().apply("bluetooth", "preferred_mic", useGlassesMic ? "glasses" : "phone");
        applyMicState(enabled, enabled && sendTranscript, enabled && sendLc3Data);
    });
}

void VorlenBluetoothSDK::applyMicState(bool sendPcmData, bool sendTranscript, bool sendLc3Data)
{
    auto& store = DeviceStore::shared();
    store.apply("bluetooth", "should_send_pcm", sendPcmData);
    store.apply("bluetooth", "should_send_lc3", sendLc3Data);
    store.apply("bluetooth", "should_send_transcript", sendTranscript);
    deviceManager()->micSelector()->setMicState();
}

void VorlenBluetoothSDK::setPreferredMic(MicPreference preference)
{
    onMain([&] { DeviceStore::shared().apply("bluetooth", "preferred_mic", std::string(rawValue(preference))); });
}

void VorlenBluetoothSDK::setOwnAppAudioPlaying(bool playing)
{
    onMain([&] { PhoneAudioMonitor::getInstance()->setOwnAppAudioPlaying(playing); });
}

awaitable<void> VorlenBluetoothSDK::waitForMicOffImpl()
{
    // setMicState() is synchronous and reports nothing, as the switch itself is a store setting; its verdict is the
    // driver's, which knows what its glasses answer. A driver without a microphone sent nothing to wait for.
    auto confirmation = capabilityOf<MicOffConfirmation>(deviceManager()->sgc());
    if (!confirmation)
        co_return;
    auto verdict = confirmation->wait();
    confirmation.reset();
    co_await std::move(verdict);
}

awaitable<GlassesMediaVolumeGetResult> VorlenBluetoothSDK::getGlassesMediaVolumeImpl()
{
    // Named locals: a temporary inside a co_await can end too early.
    auto manager = deviceManager();
    auto reply = manager->router().getGlassesMediaVolume();
    auto values = co_await std::move(reply);
    co_return GlassesMediaVolumeGetResult::fromValues(values);
}

awaitable<GlassesMediaVolumeSetResult> VorlenBluetoothSDK::setGlassesMediaVolumeImpl(std::int64_t level)
{
    if (level < 0 || level > 15)
        throw BluetoothSdkError("invalid_volume_level", "Glasses media volume must be between 0 and 15.", std::nullopt);
    auto manager = deviceManager();
    auto reply = manager->router().setGlassesMediaVolume(level);
    auto values = co_await std::move(reply);
    co_return GlassesMediaVolumeSetResult::fromValues(values);
}

} // namespace vorlen
