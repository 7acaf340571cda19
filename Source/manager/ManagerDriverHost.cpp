#include "vorlen/manager/ManagerDriverHost.hpp"

#include "vorlen/manager/DeviceManager.hpp"

namespace vorlen {

bool ManagerDriverHost::isActive(const SGCManager& driver) const
{
    const auto manager = manager_.lock();
    return manager && manager->sgc().get() == &driver;
}

bool ManagerDriverHost::hasActiveDriver() const
{
    const auto manager = manager_.lock();
    return manager && manager->sgc();
}

void ManagerDriverHost::onMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                                 std::optional<std::int64_t> sequence)
{
    if (const auto manager = manager_.lock())
        manager->micAudio().handleGlassesMicData(lc3, frameSize, sequence);
}

void ManagerDriverHost::onMicPcm(std::span<const std::uint8_t> pcm)
{
    if (const auto manager = manager_.lock())
        manager->micAudio().handleGlassesPcm(pcm);
}

void ManagerDriverHost::onResetMicSequence()
{
    if (const auto manager = manager_.lock())
        manager->micAudio().resetMicSequenceBaseline();
}

void ManagerDriverHost::onDisplayRefresh()
{
    if (const auto manager = manager_.lock())
        manager->display().showAgain();
}

void ManagerDriverHost::onDisconnection()
{
    if (const auto manager = manager_.lock())
        manager->connection().handleDeviceDisconnected();
}

void ManagerDriverHost::onAudioRouteChange()
{
    const auto manager = manager_.lock();
    if (auto* mic = manager ? manager->micSelector() : nullptr)
        mic->checkCurrentAudioDevice();
}

void ManagerDriverHost::onConnectGlassesToController()
{
    const auto manager = manager_.lock();
    if (const auto relay = capabilityOf<ControllerRelayCapability>(manager ? manager->sgc() : nullptr))
        relay->connectController();
}

} // namespace vorlen
