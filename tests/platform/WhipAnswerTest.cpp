// What makes an endpoint's answer to a WHIP offer open a session (WHIP draft 16, "Ingest session set up": "201
// Created" with content type "application/sdp", the SDP answer as the body and a Location), and the words for each
// answer that does not.
#include "vorlen/platform/WhipAnswer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlen::http {
namespace {

const char* const sdpAnswer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=recvonly\r\n";
const char* const page = "<!doctype html><html><body>Player</body></html>";

TEST(WhipAnswerTest, OnlyACreatedSessionWithItsAnswerAndLocationOpensOneAndEveryOtherAnswerIsToldInWords)
{
    struct Case {
        const char* what;
        int status;
        const char* type;
        const char* body;
        const char* location;
        std::optional<std::string> fault;
    } cases[] = {
        {"a session", 201, "application/sdp", sdpAnswer, "/whip/session/1", std::nullopt},
        {"a session, type with parameters", 201, "Application/SDP; charset=utf-8", sdpAnswer,
         "https://whip.example.com/session/id", std::nullopt},
        {"200 with nothing", 200, "", "", "", "The server answered HTTP 200 with no SDP answer."},
        {"200 with a blank line", 200, "text/plain", "\r\n", "", "The server answered HTTP 200 with no SDP answer."},
        {"204", 204, "", "", "/s/1", "The server answered HTTP 204 with no SDP answer."},
        {"201 with nothing", 201, "application/sdp", "", "/s/1", "The server answered HTTP 201 with no SDP answer."},
        {"200 with a page", 200, "text/html; charset=utf-8", page, "",
         "The server answered HTTP 200 with a web page, not an SDP answer."},
        {"201 with a page typed as SDP", 201, "application/sdp", page, "/s/1",
         "The server answered HTTP 201 with a web page, not an SDP answer."},
        {"201 with plain text", 201, "text/plain", "ok", "/s/1",
         "The server answered HTTP 201 with a body that is not an SDP answer."},
        {"201 with SDP untyped", 201, "text/plain", sdpAnswer, "/s/1",
         "The server answered HTTP 201 with a body that is not an SDP answer."},
        {"201 typed SDP that is not", 201, "application/sdp", "{\"answer\":1}", "/s/1",
         "The server answered HTTP 201 with a body that is not an SDP answer."},
        {"200 with an answer", 200, "application/sdp", sdpAnswer, "/s/1",
         "The server answered HTTP 200 instead of 201 Created, so no session was opened."},
        {"201 without Location", 201, "application/sdp", sdpAnswer, "",
         "The server answered 201 Created without the session's Location."},
        {"201 with a blank Location", 201, "application/sdp", sdpAnswer, " ",
         "The server answered 201 Created without the session's Location."},
        // Refusals: the status and its standard phrase (RFC 9110), or its class for a code without one.
        {"401", 401, "text/plain", "Unauthorized", "", "The server refused the offer: HTTP 401 Unauthorized."},
        {"422", 422, "application/problem+json", "{}", "",
         "The server refused the offer: HTTP 422 Unprocessable Content."},
        {"503", 503, "text/plain", "Too busy", "", "The server refused the offer: HTTP 503 Service Unavailable."},
        {"499", 499, "", "", "", "The server refused the offer: HTTP 499 Client Error."},
        // A redirect that was not followed.
        {"307", 307, "", "", "http://other/whip",
         "The server answered HTTP 307 Temporary Redirect instead of an SDP answer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(whipAnswerFault(c.status, c.type, c.body, c.location), c.fault);
    }
}

} // namespace
} // namespace vorlen::http
