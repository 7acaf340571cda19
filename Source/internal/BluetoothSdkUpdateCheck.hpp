#pragma once

#include "vorlen/internal/BluetoothSdkAnalyticsHost.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

struct BluetoothSdkUpdateCheckResult {
    std::string status;
    std::string channel;
    std::optional<std::string> latestVersion;
    std::optional<std::string> minimumSupportedVersion;

    bool operator==(const BluetoothSdkUpdateCheckResult&) const = default;

    // From the body of a status-200 answer: a JSON object, else nothing.
    static std::optional<BluetoothSdkUpdateCheckResult> parse(std::string_view body);
};

struct BluetoothSdkUpdateNotice {
    static constexpr std::string_view statusUpdateAvailable = "update_available";
    static constexpr std::string_view statusUnsupported = "unsupported";
    static const std::string& rule(); // 66 "="

    static std::optional<std::string> banner(const std::string& installedVersion,
                                             const BluetoothSdkUpdateCheckResult& result, const std::string& surface);
    static std::string updateLine(const std::string& surface, const std::optional<std::string>& version);
};

// Asks the vendor's cloud once whether this SDK version is current, and repeats the console notice every
// 900 s while it applies. Silent on every failure. Lives on the main loop; hold it in a shared_ptr.
class BluetoothSdkUpdateCheck : public std::enable_shared_from_this<BluetoothSdkUpdateCheck> {
public:
    // Sends one request body; the completion gets the answer's body when the status was 200, else nothing.
    using Transport = std::function<void(std::string body, std::function<void(std::optional<std::string>)>)>;
    using NoticeHandler = std::function<void(const std::string& banner, const BluetoothSdkUpdateCheckResult&)>;

    static constexpr std::chrono::seconds reprintInterval{900};
    static constexpr std::chrono::seconds timeout{4};
    // An answer is a few hundred bytes; more is refused as it arrives.
    static constexpr std::size_t maxAnswerBytes = 1024 * 1024;

    static std::shared_ptr<BluetoothSdkUpdateCheck> create(std::string surface, std::optional<std::string> sdkVersion,
                                                           HostBundle bundle, Transport transport,
                                                           NoticeHandler onNotice,
                                                           Runtime& runtime = Runtime::shared());
    // The defaults: the kit's version, the running host and the HTTP transport.
    static std::shared_ptr<BluetoothSdkUpdateCheck> create(std::string surface, NoticeHandler onNotice);

    ~BluetoothSdkUpdateCheck();
    BluetoothSdkUpdateCheck(const BluetoothSdkUpdateCheck&) = delete;
    BluetoothSdkUpdateCheck& operator=(const BluetoothSdkUpdateCheck&) = delete;

    // The update-check endpoint (a setting; empty in a build for tests).
    static std::string updateCheckUrl();
    static std::string surface(std::string_view analyticsSurface);
    static bool isCheckable(const std::optional<std::string>& version);
    // POSTs the body to updateCheckUrl() with the 4 s time-out.
    static void post(std::string body, std::function<void(std::optional<std::string>)> completion);

    void start();
    void stop();
    nlohmann::json requestBody() const;
    bool stopped() const { return stopped_; }

private:
    struct Private {};

public:
    BluetoothSdkUpdateCheck(Private, std::string surface, std::optional<std::string> sdkVersion, HostBundle bundle,
                            Transport transport, NoticeHandler onNotice, Runtime& runtime);

private:
    void handle(const std::optional<std::string>& body);

    std::string surface_;
    std::optional<std::string> sdkVersion_;
    HostBundle bundle_;
    Transport transport_;
    NoticeHandler onNotice_;
    Runtime& runtime_;
    bool stopped_ = false;
    std::unique_ptr<RepeatingTimer> reprintTimer_;
};

} // namespace vorlen
