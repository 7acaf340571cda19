#pragma once

#include "SdkRequestFixture.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <variant>

namespace vorlen::testing {

// The scripted camera glasses with what the Wi-Fi and command tests need beyond the shared script: crash reports
// are taken (or fail as listed in `failures`), and the forget and saved-networks commands can be refused the way a
// driver without an accepting transport does.
class NetworkDriver : public ScriptedDriver, public BesCrashReportCapability {
public:
    NetworkDriver() { provideOwn<BesCrashReportCapability>(*this); }

    bool acceptWifiCommands = true;

    void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId) override
    {
        issue("sendBesCrashReported", reportId, {{"incidentKey", incidentKey}});
    }
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid) override
    {
        ScriptedDriver::forgetWifiNetwork(ssid, requestId, sid);
        return acceptWifiCommands;
    }
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid) override
    {
        ScriptedDriver::requestSavedWifiNetworks(requestId, sid);
        return acceptWifiCommands;
    }
    using ScriptedDriver::forgetWifiNetwork;
};

class NetworkFixture : public SdkRequestFixture {
protected:
    NetworkFixture()
    {
        net = std::make_shared<NetworkDriver>();
        driver = net;
        DeviceManager::shared()->setSgc(net);
        loop.poll();
    }

    // Glasses version information that names their Wi-Fi protocol session and what it supports.
    void versionInfo(nlohmann::json values)
    {
        values["versionInfoType"] = "version_info_1";
        Bridge::sendTypedMessage("version_info", values);
        loop.poll();
    }

    std::shared_ptr<CallOutcome<std::monostate>> crashReport(std::string key, std::string id)
    {
        return start<std::monostate>([this, key, id]() -> awaitable<std::monostate> {
            co_await sdk->sendBesCrashReported(key, id, asio::use_awaitable);
            co_return std::monostate{};
        });
    }

    std::shared_ptr<NetworkDriver> net;
};

} // namespace vorlen::testing
