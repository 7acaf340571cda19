// The simulated world's HTTP server over real loopback sockets: what it answers each kind of request, and how it
// treats clients that stall or crowd it (RFC 9110 and RFC 6585 status codes).
#include "vorlen/sim/peers/LoopbackHttpServer.hpp"

#include "support/RawSocketClient.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
using test::RawSocketClient;

LoopbackHttpServer::Answer hello(const std::string&, const std::string& target)
{
    if (target == "/hello?x=1")
        return {200, "text/plain", "hi"};
    if (target == "/boom")
        throw std::runtime_error("handler failed");
    return {404, "text/plain", "no"};
}

struct Case {
    const char* what;
    std::string request;
    const char* statusLine;
    const char* bodyEnd; // the answer ends with this
};

class LoopbackHttpAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(LoopbackHttpAnswers, EachRequestGetsItsAnswerAndTheConnectionCloses)
{
    LoopbackHttpServer server(hello);
    RawSocketClient client(server.port());
    // "{port}" stands for the port the server listens on.
    ASSERT_TRUE(
        client.send(std::regex_replace(GetParam().request, std::regex("\\{port\\}"), std::to_string(server.port()))));
    const auto answer = client.readUntilClosed(5s);
    EXPECT_EQ(answer.rfind(GetParam().statusLine, 0), 0u) << GetParam().what << ":\n" << answer;
    const std::string end = GetParam().bodyEnd;
    ASSERT_GE(answer.size(), end.size()) << GetParam().what;
    EXPECT_EQ(answer.substr(answer.size() - end.size()), end) << GetParam().what << ":\n" << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoopbackHttpAnswers,
    ::testing::Values(
        Case{"GET with a query", "GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", "\r\n\r\nhi"},
        // HEAD: the length of the body it leaves out, and no body.
        Case{"HEAD", "HEAD /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK",
             "Content-Length: 2\r\n\r\n"},
        Case{"unknown path", "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", "no"},
        Case{"POST without a body", "POST /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
             "HTTP/1.1 405 Method Not Allowed", "only GET is served\n"},
        Case{"a body", "PUT /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nabcde", "HTTP/1.1 413",
             "no body is taken\n"},
        Case{"a head past 8 KiB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n",
             "HTTP/1.1 431", "request head too large\n"},
        Case{"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request", "bad request\n"},
        Case{"a handler that throws", "GET /boom HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 500",
             "server error\n"}));

// Only a Host a local client sends is served: a page whose name was rebound to 127.0.0.1 sends its own name (RFC 9110
// section 15.5.20, 421); HTTP/1.1 needs exactly one Host, HTTP/1.0 may send none (RFC 9112 section 3.2).
INSTANTIATE_TEST_SUITE_P(
    Hosts, LoopbackHttpAnswers,
    ::testing::Values(
        Case{"127.0.0.1 and the port", "GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", "HTTP/1.1 200",
             "hi"},
        Case{"localhost in capitals", "GET /hello?x=1 HTTP/1.1\r\nHost: LocalHost:{port}\r\n\r\n", "HTTP/1.1 200",
             "hi"},
        Case{"[::1]", "GET /hello?x=1 HTTP/1.1\r\nHost: [::1]\r\n\r\n", "HTTP/1.1 200", "hi"},
        Case{"[::1] and the port", "GET /hello?x=1 HTTP/1.1\r\nHost: [::1]:{port}\r\n\r\n", "HTTP/1.1 200", "hi"},
        Case{"HTTP/1.0 without a Host", "GET /hello?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200", "hi"},
        Case{"a rebound name", "GET /hello?x=1 HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 421", "[::1]\n"},
        Case{"a rebound name and the port", "GET /hello?x=1 HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n",
             "HTTP/1.1 421", "[::1]\n"},
        Case{"HEAD of a rebound name", "HEAD /hello?x=1 HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 421",
             "\r\n\r\n"},
        Case{"a loopback name on another port", "GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "HTTP/1.1 421",
             "[::1]\n"},
        Case{"a name that starts as localhost", "GET /hello?x=1 HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n",
             "HTTP/1.1 421", "[::1]\n"},
        Case{"an empty Host", "GET /hello?x=1 HTTP/1.1\r\nHost:\r\n\r\n", "HTTP/1.1 421", "[::1]\n"},
        Case{"HTTP/1.1 without a Host", "GET /hello?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400", "needed\n"},
        Case{"two Hosts", "GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 400",
             "needed\n"}));

// A client that connects and says nothing is closed at the head's deadline, unanswered.
TEST(LoopbackHttpServer, ASilentClientIsClosedAtTheHeadDeadline)
{
    LoopbackHttpServer server(hello, 0, LoopbackHttpLimits{.headTimeout = 200ms});
    RawSocketClient silent(server.port());
    EXPECT_TRUE(silent.closedByPeer(5s));
    // Another is served meanwhile and after.
    RawSocketClient next(server.port());
    ASSERT_TRUE(next.send("GET /hello?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(next.readUntilClosed(5s).rfind("HTTP/1.1 200", 0), 0u);
}

// Past the cap on connections at once, a newcomer is told the server is busy, and the ones it holds are still served.
TEST(LoopbackHttpServer, ClientsPastTheCapAreToldItIsBusy)
{
    LoopbackHttpServer server(hello, 0, LoopbackHttpLimits{.maxConnections = 2});
    std::vector<std::unique_ptr<RawSocketClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawSocketClient>(server.port()));
        ASSERT_TRUE(held.back()->send("GET /hello?x=1 HTTP/1.1\r\n"));
    }
    RawSocketClient late(server.port());
    EXPECT_EQ(late.readUntilClosed(5s).rfind("HTTP/1.1 503 Service Unavailable", 0), 0u);
    for (auto& client : held) {
        ASSERT_TRUE(client->send("Host: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ(client->readUntilClosed(5s).rfind("HTTP/1.1 200", 0), 0u);
    }
}

} // namespace
} // namespace vorlen::peers
