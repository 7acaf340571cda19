#include "servers/LocalPhotoUploadServer.hpp"
#include "servers/WhipHeaderProxy.hpp"

#include "ServerTestSupport.hpp"
#include "support/HttpFixture.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
using test::MultipartBuilder;
using test::parseResponse;
using test::postRequest;
using test::WireResponse;
using vorlen::test::HttpFixture;
using vorlen::test::RawSocketClient;
using vorlen::test::ScriptedResponse;
using vorlen::test::TempDir;

// What a stranger on the Wi-Fi does to a server, one of four: send a head a byte at a time, connect and send nothing,
// send part of a head and close its sending side, or send a whole request without the credential and then its body
// a byte at a time. It keeps at it, connecting again whenever closed, until `stop` (at most a minute).
void actAsStranger(int kind, const char* from, std::uint16_t port, const std::string& refusedRequest,
                   const std::atomic<bool>& stop, std::atomic<int>& connections)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!stop && std::chrono::steady_clock::now() < until) {
        try {
            RawSocketClient client(port, from);
            ++connections;
            switch (kind) {
            case 0:
                client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
                while (!stop && !client.answersWithin(20ms) && client.send("x")) {
                }
                break;
            case 1:
                while (!stop && !client.answersWithin(20ms)) {
                }
                break;
            case 2:
                client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                client.shutdownSending();
                client.readUntilClosed(5s);
                break;
            default:
                client.send(refusedRequest);
                while (!stop && !client.answersWithin(20ms) && client.send("x")) {
                }
            }
        } catch (const std::runtime_error&) {
        }
    }
}

// Sends `request` from the glasses' address again after each 503 with Retry-After (RFC 9110 section 15.6.4), as the
// glasses do; the status of the first other answer, 0 for a try left unanswered, -1 when every try was refused.
int sendUntilServed(std::uint16_t port, const std::string& request)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        RawSocketClient client(port, "127.0.0.41");
        client.send(request);
        const WireResponse response = parseResponse(client.readUntilClosed(30s));
        if (response.status != 503 || response.header("Retry-After") != "1" || response.header("Connection") != "close")
            return response.status;
    }
    return -1;
}

// Strangers on thirty-nine other addresses hold, trickle and half-open connections at the photo receiver and the WHIP
// proxy alike while the glasses send a burst of eight uploads and eight trickle PATCHes at once. Each of the glasses'
// requests is answered, served or 503, and once sent again each is served: every photo stored once and whole, every
// candidate passed on once. Neither server holds connections past its cap and those giving way, and none once the
// strangers are gone.
TEST(StrangersFloodTest, TheGlassesBurstIsAnsweredAndServedBesideStrangersOnManyAddresses)
{
    TempDir folder{"vorlen-flood"};
    LocalPhotoUploadServerOptions photoOptions;
    photoOptions.bindAddress = "127.0.0.1";
    photoOptions.uploadDirectory = folder.path() / "uploads";
    photoOptions.lingerTimeout = 200ms;
    std::mutex mutex;
    std::vector<LocalPhotoUpload> uploads;
    LocalPhotoUploadServer photos(
        nullptr,
        [&](const LocalPhotoUpload& upload) {
            std::lock_guard lock(mutex);
            uploads.push_back(upload);
        },
        photoOptions);
    const auto photoPort = photos.start(0);

    HttpFixture backend;
    backend.start();
    backend.on("PATCH", "/whip/endpoint/s1", ScriptedResponse{204, {}, ""});
    WhipHeaderProxyOptions proxyOptions;
    proxyOptions.bindAddress = "127.0.0.1";
    proxyOptions.lingerTimeout = 200ms;
    proxyOptions.log = [](const std::string&) {};
    WhipHeaderProxy proxy(proxyOptions);
    const auto proxyPort = proxy.start(0, backend.port());

    std::atomic<bool> stop{false};
    std::atomic<int> strangerConnections{0};
    std::vector<std::thread> strangers;
    std::vector<std::string> addresses;
    for (int a = 2; a <= 40; ++a)
        addresses.push_back("127.0.0." + std::to_string(a));
    const std::string refusedUpload = postRequest("/upload", "multipart/form-data; boundary=b", std::string(100, 'x'));
    const std::string refusedOffer = postRequest("/whip/endpoint", "application/sdp", std::string(100, 'x'));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const char* from = addresses[i].c_str();
        const int kind = static_cast<int>(i % 4);
        strangers.emplace_back(actAsStranger, kind, from, photoPort, refusedUpload.substr(0, refusedUpload.size() - 50),
                               std::cref(stop), std::ref(strangerConnections));
        strangers.emplace_back(actAsStranger, kind, from, proxyPort, refusedOffer.substr(0, refusedOffer.size() - 50),
                               std::cref(stop), std::ref(strangerConnections));
    }
    ASSERT_TRUE(test::eventually([&] { return strangerConnections >= 200; }, 30s));

    std::vector<int> uploadStatus(8), patchStatus(8);
    std::vector<std::thread> glasses;
    for (int i = 0; i < 8; ++i) {
        MultipartBuilder upload;
        upload.field("requestId", "burst-" + std::to_string(i))
            .file("photo", std::string(20'000, static_cast<char>('a' + i)));
        const std::string credential = photos.issueUploadCredential("burst-" + std::to_string(i));
        glasses.emplace_back(
            [&, i, request = postRequest("/upload?token=" + credential, upload.contentType(), upload.body())] {
                uploadStatus[i] = sendUntilServed(photoPort, request);
            });
        const std::string fragment = "a=candidate:" + std::to_string(i) + " 1 udp 1 127.0.0.41 9 typ host\r\n";
        const std::string patch = "PATCH /whip/endpoint/s1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                  proxy.credential() + "\r\nContent-Type: application/trickle-ice-sdpfrag\r\n" +
                                  "Content-Length: " + std::to_string(fragment.size()) + "\r\n\r\n" + fragment;
        glasses.emplace_back([&, i, request = patch] { patchStatus[i] = sendUntilServed(proxyPort, request); });
    }
    for (auto& thread : glasses)
        thread.join();
    stop = true;
    for (auto& thread : strangers)
        thread.join();

    EXPECT_EQ(uploadStatus, std::vector<int>(8, 200));
    EXPECT_EQ(patchStatus, std::vector<int>(8, 204));
    // The cap, and beside it the few made to give way that are writing their 503.
    EXPECT_LE(photos.mostConnections(), 2 * photoOptions.maxConnections);
    EXPECT_LE(proxy.mostConnections(), 2 * proxyOptions.maxConnections);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(uploads.size(), 8u);
    }
    for (int i = 0; i < 8; ++i) {
        std::ifstream in(photos.uploadDirectory() / ("burst-" + std::to_string(i) + ".jpg"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(20'000, static_cast<char>('a' + i)))
            << i;
    }
    EXPECT_EQ(folder.list(photos.uploadDirectory()).size(), 8u) << "nothing else left in the folder";
    ASSERT_TRUE(backend.waitForRequests(8));
    std::multiset<std::string> candidates;
    for (const auto& seen : backend.requests())
        candidates.insert(seen.body);
    EXPECT_EQ(candidates.size(), 8u);
    EXPECT_EQ(std::set<std::string>(candidates.begin(), candidates.end()).size(), 8u) << "each candidate once";
    EXPECT_TRUE(test::eventually([&] { return photos.connectionCount() == 0 && proxy.connectionCount() == 0; }, 30s));
}

} // namespace
} // namespace vorlen::example
