/*
 * Sends one description of the host app and SDK to the update endpoint and turns the answer into a
 * console banner. The start call posts the work to the main loop, the transport delivers the body,
 * and handle parses it, builds the banner, calls the notice handler and sets up the repeating
 * timer. The callbacks hold only weak pointers, so a pending request or a timer does not keep the
 * check alive. Missing versions, failed requests and unreadable answers all end quietly with no
 * notice.
 */
#include "vorlen/internal/BluetoothSdkUpdateCheck.hpp"

#include "vorlen/internal/BluetoothSdkInstallId.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/internal/JsonBody.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// Absent, non-string and blank values all become nothing, so callers need one test only. For
// example " 1.4.0 " gives "1.4.0", while "  " and 14 give no value.
std::optional<std::string> trimmedString(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    auto value = trimmedWhitespace(it->get<std::string>());
    if (value.empty())
        return std::nullopt;
    return value;
}

// Falls back to an empty string, which equals neither known status, so an answer without a status
// leads to no banner.
std::string plainString(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::optional<BluetoothSdkUpdateCheckResult> BluetoothSdkUpdateCheckResult::parse(std::string_view body)
{
    auto value = parseJsonWithinDepth(body);
    // A parse failure shows up as a discarded value, not as an exception. An array such as [] is
    // refused here, while {} passes and gives a result with empty fields.
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return BluetoothSdkUpdateCheckResult{plainString(value, "status"), plainString(value, "channel"),
                                         trimmedString(value, "latestVersion"),
                                         trimmedString(value, "minimumSupportedVersion")};
}

const std::string& BluetoothSdkUpdateNotice::rule()
{
    // Built once on first use, and the language makes that initialization thread-safe. The count
    // comes before the character in this constructor.
    static const std::string line(66, '=');
    return line;
}

std::string BluetoothSdkUpdateNotice::updateLine(const std::string& surface, const std::optional<std::string>& version)
{
    if (surface == "react_native")
        return "bun add @vorlen/bluetooth-sdk@" + version.value_or("latest");
    if (surface == "ios")
        return "the VorlenBluetoothSDK Swift package at " + version.value_or("its latest release");
    return CloudSettings::current().androidGroupId + ":bluetooth-sdk:" + version.value_or("<latest release>");
}

std::optional<std::string> BluetoothSdkUpdateNotice::banner(const std::string& installedVersion,
                                                            const BluetoothSdkUpdateCheckResult& result,
                                                            const std::string& surface)
{
    // An unsupported version is announced even when the answer names no newer one, and the banner
    // then shows "unknown" as the latest. An available update needs latestVersion, since without
    // it there is nothing to point to. Any other status gives no banner.
    bool unsupported = result.status == statusUnsupported;
    std::string headline;
    if (unsupported)
        headline = "VORLEN BLUETOOTH SDK " + installedVersion + " IS NO LONGER SUPPORTED";
    else if (result.status == statusUpdateAvailable && result.latestVersion)
        headline = "VORLEN BLUETOOTH SDK UPDATE AVAILABLE";
    else
        return std::nullopt;
    std::string text = rule() + "\n";
    text += "  " + headline + "\n";
    text += "  Installed: " + installedVersion + "    Latest: " + result.latestVersion.value_or("unknown") + "\n";
    text += "  Update:    " + updateLine(surface, result.latestVersion) + "\n";
    if (unsupported)
        text += "  This version has known issues that are fixed in newer releases.\n";
    text += "  Running an old SDK is the most common cause of glasses issues.\n";
    // The closing rule has no line break after it, so the caller's output adds its own.
    text += rule();
    return text;
}

std::shared_ptr<BluetoothSdkUpdateCheck> BluetoothSdkUpdateCheck::create(std::string surface,
                                                                         std::optional<std::string> sdkVersion,
                                                                         HostBundle bundle, Transport transport,
                                                                         NoticeHandler onNotice, Runtime& runtime)
{
    // The constructor must be public for make_shared, but its tag type is private, so outside code
    // goes through create. That guarantees shared ownership, without which weak_from_this would
    // yield an empty pointer and start would do nothing.
    return std::make_shared<BluetoothSdkUpdateCheck>(Private{}, std::move(surface), std::move(sdkVersion),
                                                     std::move(bundle), std::move(transport), std::move(onNotice),
                                                     runtime);
}

std::shared_ptr<BluetoothSdkUpdateCheck> BluetoothSdkUpdateCheck::create(std::string surface, NoticeHandler onNotice)
{
    return create(std::move(surface), BluetoothSdkDefaults::sdkVersion(), HostBundle::main(), post,
                  std::move(onNotice));
}

// An empty transport is replaced by the HTTP one, so transport_ can be called without a test. An
// empty onNotice stays empty and is tested before each call.
BluetoothSdkUpdateCheck::BluetoothSdkUpdateCheck(Private, std::string surface, std::optional<std::string> sdkVersion,
                                                 HostBundle bundle, Transport transport, NoticeHandler onNotice,
                                                 Runtime& runtime)
    : surface_(std::move(surface)), sdkVersion_(std::move(sdkVersion)), bundle_(std::move(bundle)),
      transport_(transport ? std::move(transport) : Transport(post)), onNotice_(std::move(onNotice)), runtime_(runtime)
{
}

BluetoothSdkUpdateCheck::~BluetoothSdkUpdateCheck() = default;

std::string BluetoothSdkUpdateCheck::updateCheckUrl()
{
    return CloudSettings::current().updateCheckUrl;
}

std::string BluetoothSdkUpdateCheck::surface(std::string_view analyticsSurface)
{
    // Everything except "react_native" becomes "ios", an empty string included.
    return analyticsSurface == "react_native" ? "react_native" : "ios";
}

bool BluetoothSdkUpdateCheck::isCheckable(const std::optional<std::string>& version)
{
    if (!version)
        return false;
    auto trimmed = trimmedWhitespace(*version);
    // The placeholder "unknown" is refused like a blank version, since there would be nothing to
    // compare. The match is exact, so "Unknown" would pass.
    return !trimmed.empty() && trimmed != "unknown";
}

// Optional host facts are left out when absent instead of being sent as null. Reading the install
// identifier may create and store it on the first call.
nlohmann::json BluetoothSdkUpdateCheck::requestBody() const
{
    auto host = BluetoothSdkAnalyticsHost::resolve(bundle_);
    nlohmann::json body = {
        {"install_id", BluetoothSdkInstallId::get()},
        {"app_identifier", bundle_.bundleIdentifier()},
        {"app_build_type", host.buildType},
        {"app_install_source", host.installSource},
        {"sdk_version", sdkVersion_.value_or("unknown")},
        {"sdk_platform", "ios"},
        {"sdk_surface", surface_},
        {"os_platform", "ios"},
        {"os_version", HostInfo::operatingSystemVersion()},
    };
    if (host.appVersion)
        body["app_version"] = *host.appVersion;
    if (host.appBuild)
        body["app_build"] = *host.appBuild;
    if (host.environment)
        body["app_environment"] = *host.environment;
    return body;
}

void BluetoothSdkUpdateCheck::start()
{
    if (!isCheckable(sdkVersion_))
        return;
    // A stopped check still sends; its answer is dropped when it arrives.
    std::weak_ptr<BluetoothSdkUpdateCheck> weak = weak_from_this();
    // The body is built inside the posted task, so host and settings lookups happen on the loop
    // and not in the caller of start. If the check is destroyed before the task runs, no request
    // is sent.
    runtime_.post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto body = compactJsonObject(self->requestBody());
        if (!body)
            return;
        self->transport_(std::move(*body), [weak](std::optional<std::string> answer) {
            // The transport may answer on any thread; the notice is given on the main loop.
            if (auto self = weak.lock()) {
                // The weak pointer is locked again inside the dispatched task because the check
                // may be destroyed between the answer's arrival and its turn on the loop.
                self->runtime_.dispatch([weak, answer = std::move(answer)] {
                    if (auto again = weak.lock())
                        again->handle(answer);
                });
            }
        });
    });
}

void BluetoothSdkUpdateCheck::stop()
{
    if (!runtime_.isMain()) {
        // Capturing the raw pointer relies on runSync returning only after the call has run. It
        // also means the check is already stopped when this returns to another thread.
        runtime_.runSync([this] { stop(); });
        return;
    }
    // Set before the timer goes, and start does not clear it, so an answer that arrives later is
    // still dropped in handle.
    stopped_ = true;
    reprintTimer_.reset();
}

void BluetoothSdkUpdateCheck::handle(const std::optional<std::string>& body)
{
    if (!body || !sdkVersion_)
        return;
    auto result = BluetoothSdkUpdateCheckResult::parse(*body);
    if (!result)
        return;
    auto text = BluetoothSdkUpdateNotice::banner(*sdkVersion_, *result, surface_);
    // An existing timer means a notice is already being repeated, so the answer to a second start
    // neither prints again nor adds another timer.
    if (!text || stopped_ || reprintTimer_)
        return;
    if (onNotice_)
        onNotice_(*text, *result);
    if (stopped_)
        return; // stopped from inside the notice
    std::weak_ptr<BluetoothSdkUpdateCheck> weak = weak_from_this();
    reprintTimer_ = std::make_unique<RepeatingTimer>(runtime_);
    // The check owns this timer, so a shared_ptr captured here would form a cycle and keep both
    // alive. The banner and result are copied because the locals end with this call.
    reprintTimer_->start(reprintInterval, [weak, banner = *text, result = *result] {
        auto self = weak.lock();
        if (self && !self->stopped_ && self->onNotice_)
            self->onNotice_(banner, result);
    });
}

void BluetoothSdkUpdateCheck::post(std::string body, std::function<void(std::optional<std::string>)> completion)
{
    auto url = updateCheckUrl();
    if (url.empty()) {
        // The completion runs inside this call in this case, before post returns, so callers must
        // be ready for an immediate answer.
        completion(std::nullopt); // no endpoint configured: nothing leaves the machine
        return;
    }
    http::Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = timeout;
    request.totalTimeout = timeout;
    request.maxBodyBytes = maxAnswerBytes;
    http::HttpClient::shared().send(
        std::move(request), [completion = std::move(completion)](std::variant<http::Response, http::HttpError> r) {
            // Transport errors and every status other than 200, such as 204 or 500, are reported
            // alike as no answer.
            auto* response = std::get_if<http::Response>(&r);
            if (response && response->status == 200)
                completion(std::move(response->body));
            else
                completion(std::nullopt);
        });
}

} // namespace vorlen
