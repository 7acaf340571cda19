/*
 * Checks the functions that turn a typed media upload address into the request address, the record
 * and health addresses, the polling address and the messages shown to the user, and those that
 * label the glasses hotspot and its gallery server. Nearly all the tests are tables of inputs with
 * the exact expected result, looped over by plain function calls with no network and no shared
 * state. An empty optional stands for "no message" in the validation checks and for "no address"
 * in the others.
 */
#include "core/CameraAddresses.hpp"
#include "core/ExampleStorage.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

using Opt = std::optional<std::string>;

// Builds a connected state in which only the hotspot varies; the battery, firmware and Wi-Fi
// values are fillers. It returns an optional so that the result can stand beside std::nullopt, the
// "no glasses state" input of the gallery functions.
std::optional<GlassesRuntimeState> glassesWithHotspot(HotspotStatus hotspot)
{
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 80}, GlassesConnectionState::connected, ConnectedGlassesInfo{},
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, std::move(hotspot), true,
        SignalState{}, false, WifiStatus::disconnected()});
}

TEST(CameraAddresses, UploadValidation)
{
    // Blank input counts as missing: spaces and a newline get the same message as the empty
    // string.
    EXPECT_EQ(photoUploadValidationMessage("   \n"), Opt("Enter the cloud server media upload URL."));
    EXPECT_EQ(photoUploadValidationMessage(""), Opt("Enter the cloud server media upload URL."));
    EXPECT_EQ(photoUploadValidationMessage(defaultWebhookUrl()),
              Opt("Replace <computer-ip> with the cloud server IP."));
    // No message does not mean the address is usable. An ftp address passes here, while
    // isUsableMediaUploadUrl refuses one in a later test.
    EXPECT_EQ(photoUploadValidationMessage("ftp://host/upload"), std::nullopt);
    // The placeholder is matched by exact case, so the capital spelling is not reported.
    EXPECT_EQ(photoUploadValidationMessage("http://<COMPUTER-IP>/x"), std::nullopt);
}

TEST(CameraAddresses, RecordAndHealthAddresses)
{
    struct Case {
        std::string upload;
        std::string id;
        Opt record;
        Opt health;
    };
    // Both results keep only scheme, host and port: the upload path, query, fragment and user:pw
    // are dropped. The id is percent-encoded so that it stays one path segment, as "a b/c?d#e%"
    // becomes a%20b%2Fc%3Fd%23e%25, and an empty id still yields "/uploads/.json". Refused are
    // other schemes, a missing host, a port that is not a number or exceeds 65535 (99999), and a
    // raw space in the path.
    const Case cases[] = {
        {"https://media.local:8443/api/upload?token=1#top", "photo-1", "https://media.local:8443/uploads/photo-1.json",
         "https://media.local:8443/"},
        {"http://10.0.0.2/upload", "photo-1", "http://10.0.0.2/uploads/photo-1.json", "http://10.0.0.2/"},
        {"http://user:pw@10.0.0.2:8787/upload", "", "http://10.0.0.2:8787/uploads/.json", "http://10.0.0.2:8787/"},
        {"http://[::1]:9000/u", "v", "http://[::1]:9000/uploads/v.json", "http://[::1]:9000/"},
        {"http://h/u", "a b/c?d#e%", "http://h/uploads/a%20b%2Fc%3Fd%23e%25.json", "http://h/"},
        {"HTTP://10.0.0.2/upload", "p", "http://10.0.0.2/uploads/p.json", "http://10.0.0.2/"},
        {"ftp://10.0.0.2/upload", "p", std::nullopt, std::nullopt},
        {"http:///upload", "p", std::nullopt, std::nullopt},
        {"http:upload", "p", std::nullopt, std::nullopt},
        {"http://10.0.0.2:99999/upload", "p", std::nullopt, std::nullopt},
        {"http://10.0.0.2:80a/upload", "p", std::nullopt, std::nullopt},
        {"http://10.0.0.2/up load", "p", std::nullopt, std::nullopt},
        {"not a url", "p", std::nullopt, std::nullopt},
        {"", "p", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upload);
        EXPECT_EQ(photoStatusUrl(c.upload, c.id), c.record);
        EXPECT_EQ(webhookHealthUrl(c.upload), c.health);
    }
}

// URI schemes are case-insensitive (RFC 3986, 3.1): an address typed with a capital scheme is taken, and the app sends
// and shows it with the scheme in lower case; the rest stays as typed, and what is refused stays refused.
TEST(CameraAddresses, AnUploadAddressIsTakenWhateverTheCaseOfItsScheme)
{
    // `sent` is what mediaUploadUrl makes of `typed`, and it is defined for refused input too;
    // `usable` alone tells whether the address may be used.
    struct Case {
        std::string typed;
        std::string sent;
        bool usable;
        Opt health;
    };
    // Surrounding blanks are trimmed and only the scheme is lowered: host, path, query and
    // password keep their capitals. The lowering does not depend on usability, so "HTTPS:upload"
    // becomes "https:upload" and is still refused. "/Upload:x" has a colon, but the text before it
    // starts with a slash and is no scheme, so it stays unchanged.
    const Case cases[] = {
        {"HTTP://192.168.1.5:8080/upload", "http://192.168.1.5:8080/upload", true, "http://192.168.1.5:8080/"},
        {"Https://Media.Local/Upload?Token=AbC#Top", "https://Media.Local/Upload?Token=AbC#Top", true,
         "https://Media.Local/"},
        {" \thTtP://10.0.0.2/u\n", "http://10.0.0.2/u", true, "http://10.0.0.2/"},
        {"http://10.0.0.2/u", "http://10.0.0.2/u", true, "http://10.0.0.2/"},
        {"HTTPS://user:Pw@10.0.0.2:8443/u", "https://user:Pw@10.0.0.2:8443/u", true, "https://10.0.0.2:8443/"},
        {"FTP://10.0.0.2/upload", "ftp://10.0.0.2/upload", false, std::nullopt},
        {"HTTPS:upload", "https:upload", false, std::nullopt},
        {"HTTP://10.0.0.2/up load", "http://10.0.0.2/up load", false, std::nullopt},
        {"Not a URL", "Not a URL", false, std::nullopt},
        {"/Upload:x", "/Upload:x", false, std::nullopt},
        {"   ", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(mediaUploadUrl(c.typed), c.sent);
        EXPECT_EQ(isUsableMediaUploadUrl(c.typed), c.usable);
        // The health address is derived from the cleaned form here, not from the typed one.
        EXPECT_EQ(webhookHealthUrl(c.sent), c.health);
    }
    // The angle brackets of the placeholder must survive the cleaning, otherwise the validation
    // below could not find the text it asks the user to replace.
    EXPECT_EQ(mediaUploadUrl("HTTP://<computer-ip>:8787/upload"), "http://<computer-ip>:8787/upload");
    EXPECT_EQ(photoUploadValidationMessage("HTTP://<computer-ip>:8787/upload"),
              Opt("Replace <computer-ip> with the cloud server IP."));
    EXPECT_EQ(photoStatusUrl("HTTPS://media.local/u", "photo-1"), Opt("https://media.local/uploads/photo-1.json"));
    // Two uploads share a server root when they differ only in path and in the case of the scheme.
    EXPECT_TRUE(sameMediaServerRoot("HTTP://10.0.0.2/a", "http://10.0.0.2/b"));
    // A capital scheme reaches the receiver's socket as well; without a port it is the scheme's own.
    EXPECT_TRUE(namesPhotoReceiver("HTTP://localhost/upload", "http://10.0.0.5:80/upload"));
}

// The receiver listens on every address of this machine: any loopback name or its own host, on its port, reaches it.
TEST(CameraAddresses, AnUploadAddressNamesThePhotoReceiverOnlyOnItsPortAndOnThisMachine)
{
    const std::string receiver = "http://192.168.1.20:8787/upload";
    const std::pair<std::string, bool> cases[] = {
        {"http://192.168.1.20:8787/upload", true},
        {"http://127.0.0.1:8787/upload", true},
        {"http://127.0.0.53:8787/anything?x=1", true},
        {"http://LocalHost:8787/upload", true},
        {"http://[::1]:8787/upload", true},
        {"http://user:pw@0.0.0.0:8787/", true},
        {"https://127.0.0.1:8787/upload", true}, // the wrong scheme still reaches the same socket
        {"http://192.168.1.20:8788/upload", false},
        {"http://127.0.0.1/upload", false},         // port 80
        {"http://192.168.1.21:8787/upload", false}, // the computer beside it, running a media server
        {"http://media.local:8787/upload", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [upload, named] : cases)
        EXPECT_EQ(namesPhotoReceiver(upload, receiver), named) << upload;
    // A receiver on port 80 is reached by an address without a port.
    EXPECT_TRUE(namesPhotoReceiver("http://localhost/upload", "http://10.0.0.5:80/upload"));
    // The second argument may be a status text instead of an address; then nothing matches, not
    // even a loopback upload.
    EXPECT_FALSE(namesPhotoReceiver("http://127.0.0.1:8787/upload", "Phone receiver not started"));
}

TEST(CameraAddresses, CacheBustedUrlAppendsOnePollItem)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The separator depends on what is there: "?" without a query, "&" after a non-empty one, and
    // nothing after a bare "?". An earlier poll item is kept rather than replaced, and a fragment
    // stays last, so "?x=1#frag" becomes "?x=1&poll=42#frag". Text that does not parse, such as
    // one with a space, comes back unchanged, as does the empty string.
    const Case cases[] = {
        {"http://h/uploads/p.json", "http://h/uploads/p.json?poll=42"},
        {"http://h/api?x=1", "http://h/api?x=1&poll=42"},
        {"http://h/api?poll=1", "http://h/api?poll=1&poll=42"},
        {"http://h/api?", "http://h/api?poll=42"},
        {"http://h/api?x=1#frag", "http://h/api?x=1&poll=42#frag"},
        {"/relative", "/relative?poll=42"},
        {"http://h/bad url", "http://h/bad url"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cacheBustedUrl(c.in, 42), c.out) << c.in;
}

TEST(CameraAddresses, ReachabilityMessages)
{
    const std::string a = "http://10.0.0.2:8787/";
    struct Case {
        http::ErrorKind kind;
        std::string health;
        std::string message;
    };
    // The error kind picks the wording. An unresolved host is named from the health address, and
    // "nohost", which has no host part, falls back to "the media server host". A refused and a
    // lost connection share one text. Only the last two kinds show the error's own "boom"; the
    // others replace it with advice.
    const Case cases[] = {
        {http::ErrorKind::timedOut, a,
         "Timed out after 3s while this app tried to GET http://10.0.0.2:8787/. This only checks "
         "app-device-to-media-server reachability."},
        {http::ErrorKind::cannotFindHost, "http://media.invalid/",
         "This app could not resolve media.invalid while checking http://media.invalid/. Check that the media "
         "server URL uses a host this device can reach."},
        {http::ErrorKind::cannotFindHost, "nohost",
         "This app could not resolve the media server host while checking nohost. Check that the media server URL "
         "uses a host this device can reach."},
        {http::ErrorKind::cannotConnect, a,
         "This app could not GET http://10.0.0.2:8787/. Check that the media server is running and that this "
         "device can reach that host on the local network."},
        {http::ErrorKind::connectionLost, a,
         "This app could not GET http://10.0.0.2:8787/. Check that the media server is running and that this "
         "device can reach that host on the local network."},
        {http::ErrorKind::other, a, "This app could not GET http://10.0.0.2:8787/: boom"},
        {http::ErrorKind::responseTooLarge, a, "This app could not GET http://10.0.0.2:8787/: boom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webhookReachabilityErrorMessage(http::HttpError(c.kind, "boom"), c.health), c.message);
}

TEST(CameraAddresses, GalleryLabels)
{
    const auto on =
        glassesWithHotspot(HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-glasses", "10.0.0.5", 2412}));
    // An empty password is a real value: its label stays empty, whereas a disabled hotspot gets
    // the default password.
    const auto emptyPassword = glassesWithHotspot(HotspotStatus(HotspotStatus::Enabled{"GL-1", "", "10.0.0.5", 2412}));
    const auto off = glassesWithHotspot(HotspotStatus::disabled());
    EXPECT_EQ(galleryHotspotSsidLabel(on), "Wi-Fi GL-1234");
    EXPECT_EQ(galleryHotspotSsidLabel(off), "the glasses hotspot");
    // Missing glasses state and a disabled hotspot read the same in this label, though
    // galleryServerUrl below tells them apart.
    EXPECT_EQ(galleryHotspotSsidLabel(std::nullopt), "the glasses hotspot");
    EXPECT_EQ(galleryHotspotPasswordLabel(on), "pw-glasses");
    EXPECT_EQ(galleryHotspotPasswordLabel(emptyPassword), "");
    EXPECT_EQ(galleryHotspotPasswordLabel(off), vorlenLiveDefaultHotspotPassword());

    // The host comes from the enabled hotspot, and the port is 8089 unless a third argument
    // overrides it.
    EXPECT_EQ(galleryServerUrl(on, false), Opt("http://10.0.0.5:8089"));
    EXPECT_EQ(galleryServerUrl(on, false, 18089), Opt("http://10.0.0.5:18089"));
    // The flag matters only when there is no glasses state: true then gives the fixed fallback
    // address, false gives none.
    EXPECT_EQ(galleryServerUrl(std::nullopt, true), Opt("http://192.168.43.1:8089"));
    EXPECT_EQ(galleryServerUrl(std::nullopt, false), std::nullopt);
    // Glasses known to have their hotspot off yield no address even with the flag set, so the
    // fallback never overrides a reported state.
    EXPECT_EQ(galleryServerUrl(off, true), std::nullopt);
}

} // namespace
} // namespace vorlen::example
