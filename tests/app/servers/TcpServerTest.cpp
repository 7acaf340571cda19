#include "servers/TcpServer.hpp"

#include "PhotoReceiverFixture.hpp"

namespace vorlen::example {
namespace {

TEST_F(PhotoReceiverTest, IdleOrSlowStrangersCannotLockOutTheGlasses)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 8;
    options.maxConnectionsPerAddress = 4;
    options.bodyStallTimeout = 400ms;
    options.minBodyBytesPerSecond = 1 << 20;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "glasses").file("photo", "ok");

    // Idle sockets past the address's share replace its older idle ones; the glasses still get in.
    std::vector<std::unique_ptr<RawSocketClient>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(std::make_unique<RawSocketClient>(port));
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() <= 4; }));
    EXPECT_EQ(exchange(postRequest("/upload", upload.contentType(), upload.body())).status, 200);

    // A body dribbled a byte at a time, each within the stall time-out, still ends at the request's deadline.
    const std::string slow = asGlasses(postRequest("/upload", upload.contentType(), std::string(1000, 'x')));
    RawSocketClient dribble(port);
    dribble.send(slow.substr(0, slow.find("\r\n\r\n") + 4));
    // One byte each time 100 ms pass without an answer: the slow client's pace, ended by the server's answer.
    for (int i = 0; i < 100 && !dribble.answersWithin(100ms) && dribble.send("x"); ++i) {
    }
    WireResponse late = parseResponse(dribble.readUntilClosed());
    EXPECT_EQ(late.body, R"({"ok":false,"error":"request_timeout"})");
}

// A connection that has its answer holds no place while it lingers for its close: the glasses' next four uploads
// from the same address get in while the last four clients still keep their sockets open.
TEST_F(PhotoReceiverTest, AnAnsweredConnectionGivesUpItsPlaceWhileItLingers)
{
    LocalPhotoUploadServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.uploadDirectory = folder.path() / "uploads";
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    // Long enough that lingering connections would still hold their places when the next round comes.
    options.lingerTimeout = 10s;
    server = std::make_unique<LocalPhotoUploadServer>(log.sink(), nullptr, options);
    port = server->start(0);

    std::vector<std::unique_ptr<RawSocketClient>> kept;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawSocketClient>> clients;
        for (int i = 0; i < 4; ++i) {
            MultipartBuilder upload;
            upload.field("requestId", "r" + std::to_string(round) + "-" + std::to_string(i)).file("photo", "jpeg");
            clients.push_back(std::make_unique<RawSocketClient>(port));
            clients.back()->send(asGlasses(postRequest("/upload", upload.contentType(), upload.body())));
        }
        // Each answer read to its end (the receiver's half-close); the sockets stay open.
        for (auto& client : clients) {
            WireResponse response = parseResponse(client->readUntilClosed());
            EXPECT_EQ(response.status, 200) << "round " << round << ": " << response.body;
            kept.push_back(std::move(client));
        }
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()).size(), 12u);
}

// A stranger on another local address keeps four connections sending a head a byte at a time and four sending a
// POST /upload head without credential and then a byte at a time, reconnecting whenever closed. The glasses'
// rounds of four uploads at once all succeed, and the stranger's refusals reach the log once per interval, counted.
TEST_F(PhotoReceiverTest, AStrangerReconnectingSlowlyNeitherLocksOutTheGlassesNorFloodsTheLog)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    start(options);
    std::atomic<bool> stop{false};
    std::atomic<int> strangerConnections{0};
    auto stranger = [&](std::string head) {
        while (!stop) {
            try {
                RawSocketClient client(port, "127.0.0.2");
                ++strangerConnections;
                client.send(head);
                // A byte each time 20 ms pass without an answer or a close.
                while (!stop && !client.answersWithin(20ms) && client.send("x")) {
                }
            } catch (const std::runtime_error&) {
            }
        }
    };
    std::vector<std::thread> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.emplace_back(stranger, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        strangers.emplace_back(stranger,
                               "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                               "boundary=b\r\nContent-Length: 100000\r\n\r\n");
    }
    ASSERT_TRUE(test::eventually([&] { return strangerConnections >= 16; }));
    int stored = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> glasses;
        std::atomic<int> ok{0};
        for (int i = 0; i < 4; ++i) {
            MultipartBuilder upload;
            upload.field("requestId", "g" + std::to_string(round) + "-" + std::to_string(i)).file("photo", "jpeg");
            glasses.emplace_back([&, request = asGlasses(postRequest("/upload", upload.contentType(), upload.body()))] {
                RawSocketClient client(port);
                client.send(request);
                ok += parseResponse(client.readUntilClosed()).status == 200;
            });
        }
        for (auto& thread : glasses)
            thread.join();
        EXPECT_EQ(ok, 4) << "round " << round;
        stored += ok;
    }
    stop = true;
    for (auto& thread : strangers)
        thread.join();
    EXPECT_GE(strangerConnections, 24) << "the stranger kept reconnecting";
    // The glasses' own uploads log their request line; the stranger's refusals add one line in this interval.
    EXPECT_LE(log.count("POST /upload"), static_cast<std::size_t>(stored) + 1);

    // Once the interval has passed, the next refusal from that address is logged with the count it stood for.
    LocalPhotoUploadServerOptions brief;
    brief.refusalLogInterval = 100ms;
    start(brief);
    auto refusedFromStranger = [&] {
        RawSocketClient client(port, "127.0.0.2");
        client.send(postRequest("/upload", "multipart/form-data; boundary=b", "--b--\r\n"));
        return parseResponse(client.readUntilClosed()).status;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusedFromStranger(), 403);
    const std::string counted = "upload refused without a credential ";
    ASSERT_TRUE(test::eventually([&] {
        refusedFromStranger();
        auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(counted) && line.ends_with(" more times from 127.0.0.2");
        });
    }));
}

// RFC 9110 section 15.6.4 and RFC 9112 section 9.6: when the glasses send more uploads at once than the receiver
// serves from one address, each one it does not serve now is answered 503 with Retry-After before its connection
// closes, and stores nothing; sent again, each is stored. None is closed unanswered.
TEST_F(PhotoReceiverTest, UploadsPastTheShareOfAnAddressAreAnswered503AndStoredWhenSentAgain)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    start(options);
    std::vector<std::string> requests;
    for (int i = 0; i < 8; ++i) {
        MultipartBuilder upload;
        upload.field("requestId", "queued-" + std::to_string(i)).file("photo", "jpeg " + std::to_string(i));
        requests.push_back(asGlasses(postRequest("/upload", upload.contentType(), upload.body())));
    }
    std::vector<std::size_t> pending(requests.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i] = i;
    for (int burst = 0; burst < 10 && !pending.empty(); ++burst) {
        // Connected all at once, as a queue sent when Wi-Fi comes back; once the receiver has taken them all (those
        // past the share have heard from it), sent.
        std::vector<std::unique_ptr<RawSocketClient>> clients;
        for (std::size_t i = 0; i < pending.size(); ++i)
            clients.push_back(std::make_unique<RawSocketClient>(port));
        ASSERT_TRUE(test::eventually([&] {
            return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->answersWithin(0ms); }) +
                       4 >=
                   static_cast<std::ptrdiff_t>(pending.size());
        }));
        for (std::size_t i = 0; i < pending.size(); ++i)
            clients[i]->send(requests[pending[i]]);
        std::vector<std::size_t> again;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const WireResponse response = parseResponse(clients[i]->readUntilClosed());
            if (response.status == 503) {
                EXPECT_EQ(response.header("Retry-After"), "1");
                EXPECT_EQ(response.header("Connection"), "close");
                EXPECT_EQ(response.body, R"({"ok":false,"error":"busy"})");
                again.push_back(pending[i]);
            } else {
                EXPECT_EQ(response.status, 200)
                    << "burst " << burst << ", upload " << pending[i] << ": " << response.statusLine;
            }
        }
        if (burst == 0) {
            EXPECT_FALSE(again.empty()) << "the burst went past the address's share";
        }
        pending = again;
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(folder.list(server->uploadDirectory()).size(), 8u);
    EXPECT_EQ(recordedUploads().size(), 8u);
}

// Past as many refusals under way as connections, a connection is still answered 503, at once.
TEST_F(PhotoReceiverTest, AConnectionPastEveryBoundIsStillAnswered)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 2;
    options.maxConnectionsPerAddress = 2;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "long").file("photo", std::string(1 << 20, 'p'));
    std::vector<std::unique_ptr<RawSocketClient>> held;
    // Two uploads under way, their heads taken ("100 Continue"): neither gives way.
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawSocketClient>(port));
        const std::string request =
            asGlasses(postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-continue\r\n"));
        held.back()->send(request.substr(0, request.find("\r\n\r\n") + 4));
        ASSERT_EQ(held.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Two refusals wait for the requests they are to read; the next connection finds no room even there.
    RawSocketClient waiting1(port), waiting2(port), past(port);
    const WireResponse busy = parseResponse(past.readUntilClosed());
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_EQ(busy.body, R"({"ok":false,"error":"busy"})");
}

// A full receiver makes room from the address whose untrusted connections are most, the oldest of them on a tie: the
// glasses' uploads under way count for nothing there, so the glasses' next connection, whose head is on its way, stays
// while a stranger's idle one gives way.
TEST_F(PhotoReceiverTest, AFullReceiverMakesRoomFromStrangersRatherThanFromTheGlassesBusyAddress)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    options.headerTimeout = 60s;
    start(options);
    auto uploadOf = [&](const std::string& id, const std::string& headers = "") {
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", "jpeg");
        return asGlasses(postRequest("/upload", upload.contentType(), upload.body(), headers));
    };
    std::vector<std::unique_ptr<RawSocketClient>> underWay;
    for (int i = 0; i < 3; ++i) {
        underWay.push_back(std::make_unique<RawSocketClient>(port));
        const std::string request = uploadOf("under-way-" + std::to_string(i), "Expect: 100-continue\r\n");
        underWay.back()->send(request.substr(0, request.find("\r\n\r\n") + 4));
        ASSERT_EQ(underWay.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    std::vector<std::unique_ptr<RawSocketClient>> strangers;
    for (int i = 2; i <= 13; ++i) {
        strangers.push_back(std::make_unique<RawSocketClient>(port, ("127.0.0." + std::to_string(i)).c_str()));
        ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 3 + strangers.size(); }));
    }
    RawSocketClient next(port);
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 16; }));
    RawSocketClient late(port, "127.0.0.14");
    ASSERT_TRUE(strangers.front()->answersWithin(20s)) << "the oldest stranger's connection did not give way";
    EXPECT_EQ(parseResponse(strangers.front()->readUntilClosed()).status, 503);
    const std::string request = uploadOf("next");
    next.send(request);
    EXPECT_EQ(parseResponse(next.readUntilClosed()).status, 200);
}

// RFC 9110 section 10.1.1: an upload past the address's share that waits for "100 Continue" sends no body before an
// answer, so its 503 comes as soon as its head is in, not once the head's time-out has passed.
TEST_F(PhotoReceiverTest, AnUploadPastTheShareWaitingForContinueIsAnsweredAtOnce)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    options.headerTimeout = 60s;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "waiting").file("photo", std::string(1 << 16, 'p'));
    auto headOf = [&] {
        const std::string request =
            asGlasses(postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-continue\r\n"));
        return request.substr(0, request.find("\r\n\r\n") + 4);
    };
    std::vector<std::unique_ptr<RawSocketClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawSocketClient>(port));
        held.back()->send(headOf());
        ASSERT_EQ(held.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    RawSocketClient fifth(port);
    fifth.send(headOf());
    ASSERT_TRUE(fifth.answersWithin(20s)) << "no answer before the head's time-out";
    const WireResponse busy = parseResponse(fifth.readUntilClosed());
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_TRUE(recordedUploads().empty());
}

// The most connections open at once is kept as the count rises and outlasts their close: a peak that came and went
// between two looks at the count is still seen.
TEST_F(PhotoReceiverTest, TheMostConnectionsOpenAtOnceAreKeptOnceTheyClose)
{
    {
        std::vector<std::unique_ptr<RawSocketClient>> open;
        for (int i = 0; i < 3; ++i)
            open.push_back(std::make_unique<RawSocketClient>(port));
        ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 3; }));
    }
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(server->mostConnections(), 3u);
}

} // namespace
} // namespace vorlen::example
