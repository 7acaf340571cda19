#pragma once

#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen::example {

// An absolute address split into its parts, as the camera flows need them.
struct UrlParts {
    std::string scheme;
    std::optional<std::string> userInfo;
    std::string host; // IPv6 hosts keep their brackets
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Nothing for text with white space or control characters, without a scheme, or with a bad port. Schemes are read in
// any case; the parts hold it in lower case.
std::optional<UrlParts> parseUrl(const std::string& text);
// A media upload address as the app sends and shows it: surrounding blanks gone and its scheme in lower case, the rest
// as typed.
std::string mediaUploadUrl(const std::string& uploadUrl);

// The refusal for a media upload address that is empty or still holds the placeholder; nothing otherwise.
std::optional<std::string> photoUploadValidationMessage(const std::string& uploadUrl);
// Whether a media upload address (surrounding blanks aside) can take the glasses' uploads.
bool isUsableMediaUploadUrl(const std::string& uploadUrl);
// Whether a camera line only asks for a usable media upload address (of any the field can hold).
bool asksForUploadAddress(const std::string& cameraStatus);
// "<scheme>://<host>[:port]/uploads/<id>.json" for an http or https upload address with a host.
std::optional<std::string> photoStatusUrl(const std::string& uploadUrl, const std::string& requestId);
// The address with a "poll=<millis>" query item appended, so that no cache answers it; the input when it
// cannot be split.
std::string cacheBustedUrl(const std::string& url, std::int64_t nowMillis);
// The media server's root "<scheme>://<host>[:port]/" for an http or https upload address with a host.
std::optional<std::string> webhookHealthUrl(const std::string& uploadUrl);
// Whether two upload addresses (surrounding blanks aside) have one such root: what the app asks of one it asks of the
// other.
bool sameMediaServerRoot(const std::string& uploadUrl, const std::string& otherUploadUrl);
// The host of an address, or nothing when it has none.
std::optional<std::string> urlHost(const std::string& url);

// Whether an upload address reaches the receiver listening at `receiverUrl`: the same port on a loopback host or on
// the receiver's own host.
bool namesPhotoReceiver(const std::string& uploadUrl, const std::string& receiverUrl);
// Why an upload address that reaches the running receiver at `receiverUrl` is no media server, if it does: the
// receiver refuses every upload it did not hand a credential for.
std::optional<std::string> photoReceiverAddressProblem(const std::string& uploadUrl, const std::string& receiverUrl);

// The user's sentence for a failed reachability GET of the media server's root.
std::string webhookReachabilityErrorMessage(const http::HttpError& error, const std::string& healthUrl);

// "Wi-Fi <ssid>" of an enabled hotspot, else "the glasses hotspot".
std::string galleryHotspotSsidLabel(const std::optional<GlassesRuntimeState>& state);
// The enabled hotspot's password (even when empty), else the configured default.
std::string galleryHotspotPasswordLabel(const std::optional<GlassesRuntimeState>& state);

} // namespace vorlen::example
