#pragma once

#include "servers/LocalPhotoUploadServer.hpp"

#include "ServerTestSupport.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the receiver's test files share: the headers and names they use, and the fixture.
namespace vorlen::example {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::LineLog;
using test::MultipartBuilder;
using test::parseResponse;
using test::postRequest;
using test::WireResponse;
using vorlen::test::RawSocketClient;
using vorlen::test::TempDir;

// The identifier an upload names, as the receiver reads it: "requestId", else "request_id", else none.
inline std::string requestIdFor(const std::string& request)
{
    for (const char* name : {"requestId", "request_id"}) {
        const std::string opener = "name=\"" + std::string(name) + "\"\r\n\r\n";
        if (auto at = request.find(opener); at != std::string::npos) {
            auto from = at + opener.size();
            return request.substr(from, request.find("\r\n--", from) - from);
        }
    }
    return {};
}

// A receiver on 127.0.0.1 and a free port, storing into a fresh folder, with its log and uploads recorded.
class PhotoReceiverTest : public ::testing::Test {
protected:
    // Every line logged as it comes, so that the cases can count the lines their requests cause.
    void SetUp() override { start({.refusalLogInterval = 0ms}); }

    void start(LocalPhotoUploadServerOptions options)
    {
        server.reset();
        options.bindAddress = "127.0.0.1";
        options.uploadDirectory = folder.path() / "uploads";
        if (options.headerTimeout == 10'000ms)
            options.headerTimeout = 5s;
        options.lingerTimeout = 200ms;
        server = std::make_unique<LocalPhotoUploadServer>(
            log.sink(),
            [this](const LocalPhotoUpload& upload) {
                std::lock_guard lock(mutex);
                uploads.push_back(upload);
                answerWrittenBeforeUpload = answerWrittenBeforeUpload || (watched && watched->available() > 0);
            },
            options);
        port = server->start(0);
    }

    // The request as the glasses send it: an upload's target carries the credential the receiver issued for the
    // capture it names.
    std::string asGlasses(std::string request)
    {
        request = test::withHost(request);
        const std::string target = "POST /upload ";
        if (request.starts_with(target))
            request.replace(0, target.size(),
                            "POST /upload?token=" + server->issueUploadCredential(requestIdFor(request)) + " ");
        return request;
    }

    WireResponse exchange(const std::string& request, bool glasses = true)
    {
        RawSocketClient client(port);
        client.send(glasses ? asGlasses(request) : test::withHost(request));
        return parseResponse(client.readUntilClosed());
    }

    std::vector<LocalPhotoUpload> recordedUploads()
    {
        std::lock_guard lock(mutex);
        return uploads;
    }

    std::string fileText(const std::string& name)
    {
        std::ifstream in(server->uploadDirectory() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempDir folder{"vorlen-photo-receiver"};
    LineLog log;
    std::mutex mutex;
    std::vector<LocalPhotoUpload> uploads;
    RawSocketClient* watched = nullptr; // the client whose unread bytes the upload callback checks
    bool answerWrittenBeforeUpload = false;
    std::unique_ptr<LocalPhotoUploadServer> server;
    std::uint16_t port = 0;
};

} // namespace vorlen::example
