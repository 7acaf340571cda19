#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

void VorlenBluetoothSDK::sendShutdown()
{
    onMain([] { deviceManager()->router().sendShutdown(); });
}

void VorlenBluetoothSDK::sendReboot()
{
    onMain([] { deviceManager()->router().sendReboot(); });
}

void VorlenBluetoothSDK::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    onMain([&incidentId, &apiBaseUrl] { deviceManager()->router().sendIncidentId(incidentId, apiBaseUrl); });
}

awaitable<void> VorlenBluetoothSDK::sendBesCrashReportedImpl(std::string incidentKey, std::string reportId)
{
    if (!glassesStatus().connected())
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot report the BES crash because glasses are not connected.", std::nullopt);
    // The waiters outlive a wait that the facade does not: they are its own field, held here too.
    auto waiters = impl_->besCrashReports;
    // Named, not a temporary of the co_await expression: the compiler mishandles temporaries captured there.
    std::function<void()> send = [incidentKey, reportId] {
        deviceManager()->router().sendBesCrashReported(incidentKey, reportId);
    };
    co_await waiters->report(incidentKey, reportId, besCrashReportedTimeoutMs, std::move(send));
}

void VorlenBluetoothSDK::onBesCrashReportedAck(const Dictionary& values)
{
    impl_->besCrashReports->onAck(values);
}

void VorlenBluetoothSDK::rejectAllBesCrashReports(const BluetoothSdkError& error)
{
    impl_->besCrashReports->rejectAll(error);
}

} // namespace vorlen
