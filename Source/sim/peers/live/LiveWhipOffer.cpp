#include "vorlen/sim/peers/live/LiveWhipOffer.hpp"

#include "vorlen/platform/WhipAnswer.hpp"

#include <chrono>

namespace vorlen::peers {

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The glasses' offer: one send-only stream of H.264 video (with NACK and RTX) and Opus audio, bundled, as a WebRTC
// encoder offers it. No candidates: the glasses trickle them once the session exists.
const char* const offerSdp =
    "v=0\r\n"
    "o=- 3884712270 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=msid-semantic: WMS vorlen-live\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:vL1v\r\n"
    "a=ice-pwd:5t3m9kq2Xw7c1bYp0aHz4dRf\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 "
    "6B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:A1:58:D0:A1:2C:19:08\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sendonly\r\n"
    "a=msid:vorlen-live video\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-mux-only\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=sendonly\r\n"
    "a=msid:vorlen-live audio\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-mux-only\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n";

// The glasses give an endpoint 10 s to answer their offer, well inside the phone's own wait for the start.
constexpr auto offerBound = std::chrono::seconds(10);

// Nothing the endpoint could send with a session answer comes near this.
constexpr std::size_t answerCap = 256 * 1024;

// The scheme and authority of an address ("http://host:port"), for a Location given as a path.
std::string originOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const auto path = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, path);
}

} // namespace

std::optional<std::pair<std::string, std::uint16_t>>
serverOf(const std::string& url, std::initializer_list<std::pair<const char*, std::uint16_t>> schemes)
{
    const std::pair<const char*, std::uint16_t>* scheme = nullptr;
    for (const auto& candidate : schemes)
        if (startsWith(url, candidate.first))
            scheme = &candidate;
    if (!scheme)
        return std::nullopt;
    auto authority = url.substr(std::char_traits<char>::length(scheme->first));
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    unsigned long number = scheme->second;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        number = std::stoul(port);
        if (number == 0 || number > 65535)
            return std::nullopt;
    }
    return std::pair(host, static_cast<std::uint16_t>(number));
}

std::optional<std::pair<std::string, std::uint16_t>> whipServerOf(const std::string& url)
{
    return serverOf(url, {{"http://", 80}, {"https://", 443}});
}

http::Request whipOfferRequest(const std::string& url, const std::optional<std::string>& authToken)
{
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/sdp"}, {"Accept", "application/sdp"}};
    if (authToken && !authToken->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *authToken);
    request.body = offerSdp;
    request.timeout = offerBound;
    request.totalTimeout = offerBound;
    request.maxBodyBytes = answerCap;
    return request;
}

std::variant<WhipSession, std::string> whipAnswerOf(const std::string& endpoint,
                                                    const std::variant<http::Response, http::HttpError>& outcome)
{
    if (const auto* error = std::get_if<http::HttpError>(&outcome))
        return error->description;
    const auto& response = std::get<http::Response>(outcome);
    const auto location = response.header("Location").value_or("");
    if (auto fault = http::whipAnswerFault(response.status, response.header("Content-Type").value_or(""), response.body,
                                           location))
        return *std::move(fault);
    if (startsWith(location, "http://") || startsWith(location, "https://"))
        return WhipSession{location};
    if (startsWith(location, "/"))
        return WhipSession{originOf(endpoint) + location};
    // A relative reference replaces the endpoint's last path segment.
    const auto origin = originOf(endpoint);
    const auto path = endpoint.substr(0, endpoint.find_first_of("?#"));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash < origin.size())
        return WhipSession{origin + "/" + location};
    return WhipSession{path.substr(0, slash + 1) + location};
}

http::Request whipSessionEndRequest(const std::string& location, const std::optional<std::string>& authToken)
{
    http::Request request;
    request.method = "DELETE";
    request.url = location;
    if (authToken && !authToken->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *authToken);
    request.timeout = offerBound;
    request.totalTimeout = offerBound;
    request.maxBodyBytes = answerCap;
    return request;
}

} // namespace vorlen::peers
