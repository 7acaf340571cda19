#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace vorlen::example {

struct WhipHttpReply {
    int status = 0;
    std::string location;
    std::string body;
    std::string etag;
    std::string contentType;
};

// Why a request got no answer, in the words of the kit's own HTTP client where it has them ("Could not connect to
// the server.", "The request timed out.", ...).
struct WhipHttpError : std::runtime_error {
    explicit WhipHttpError(const std::string& description);
};

// As long as the camera glasses give an endpoint to answer their offer.
constexpr std::chrono::milliseconds whipRequestLimit{10'000};

// A whole publish, the encoder's first caps, ICE gathering and the request, stays within the kit's 30 s for a stream
// start, with time left for the helper's own start and the glasses' report of the failure.
constexpr std::chrono::milliseconds whipPublishLimit{25'000};

// The numeric addresses ("127.0.0.1", "::1") of a host name; none when it names no server. Run on a thread of its
// own, which a caller that stops waiting leaves to finish alone: the system's resolver may do network lookups (DNS,
// as the system's name service configuration says) and take their time.
using WhipHostResolver = std::function<std::vector<std::string>(const std::string& host)>;
std::vector<std::string> systemWhipHostResolver(const std::string& host);

// One blocking HTTP/1.1 request to the host and port, the host's lookup, connect, request and answer all within
// `limit`; throws WhipHttpError when there is no whole answer by then. An IPv4 or IPv6 address is used as it is,
// without a lookup; a host name is looked up with `resolver`.
WhipHttpReply whipHttpRequest(const std::string& host, std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& contentType, const std::string& body,
                              std::chrono::milliseconds limit = whipRequestLimit,
                              const WhipHostResolver& resolver = systemWhipHostResolver);

// Why an endpoint's answer to an offer opens no session, in the same words as the camera glasses' own WHIP client
// (`http::whipAnswerFault`); nothing for a 201 with an SDP answer and a Location.
std::optional<std::string> whipRefusalOf(const WhipHttpReply& reply);

// The verdict of a publish, given once: nothing when the endpoint took the stream, else why not.
using WhipPublishVerdict = std::function<void(std::optional<std::string> failure)>;

struct WhipTestPublisherOptions {
    // Offers generic NACK and RTX retransmission (RFC 4585, RFC 4588) for the video, as the glasses do.
    bool retransmits = true;
    // Share of the RTP packets, retransmissions included, lost on their way out, as a lossy network loses them.
    double lossRate = 0;
    // Sends numbered pictures (whip/NumberedPicture.hpp) instead of a moving ball.
    bool numberedPictures = false;
};

// The glasses' side of a direct stream: webrtcbin sending a test pattern as H.264 and a tone as Opus, with its own
// WHIP POST and DELETE. Blocks while it negotiates, so it runs off the kit's main loop. The media library must be
// initialised (a receiver start does that).
class WhipTestPublisher {
public:
    explicit WhipTestPublisher(WhipTestPublisherOptions options = {});
    ~WhipTestPublisher();
    WhipTestPublisher(const WhipTestPublisher&) = delete;
    WhipTestPublisher& operator=(const WhipTestPublisher&) = delete;

    // The offer with its candidates, once the streams carry caps and ICE has gathered, both within `limit`.
    std::string offer(std::chrono::milliseconds limit = whipPublishLimit);
    // POSTs the offer to the endpoint and applies the answer when it opens a session (`whipRefusalOf`); the offer and
    // the request share `limit`.
    WhipHttpReply publish(const std::string& host, std::uint16_t port, const std::string& target = "/whip/endpoint",
                          std::chrono::milliseconds limit = whipPublishLimit);
    WhipHttpReply publish(std::uint16_t port, const std::string& target = "/whip/endpoint")
    {
        return publish("127.0.0.1", port, target);
    }
    // The same with an offer of the caller's, such as one edited from `offer()`.
    WhipHttpReply publishOffer(const std::string& host, std::uint16_t port, const std::string& target,
                               const std::string& sdp, std::chrono::milliseconds limit = whipRequestLimit);
    WhipHttpReply publishOffer(std::uint16_t port, const std::string& target, const std::string& sdp)
    {
        return publishOffer("127.0.0.1", port, target, sdp);
    }
    // The same to an "http://host:port/path" address, the host an IP address or a name; throws WhipHttpError for
    // another form.
    WhipHttpReply publishTo(const std::string& url, std::chrono::milliseconds limit = whipPublishLimit);
    // DELETEs the session at its address.
    WhipHttpReply endSession();
    // The session's address, given by the 201.
    const std::string& location() const { return location_; }
    // How many pictures the camera has made so far; any thread.
    std::uint32_t picturesMade() const;

    // What the video's retransmission sender has done so far: the lost packets asked for, the packets sent again.
    struct Retransmissions {
        std::uint64_t requested = 0;
        std::uint64_t sent = 0;
    };
    Retransmissions retransmissions() const;

private:
    struct Gathering;
    struct Camera;

    bool streamsHaveCaps() const;
    bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point limit);

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::shared_ptr<Gathering> gathering_;
    std::shared_ptr<Camera> camera_;
    double lossRate_ = 0; // read by the signal while the pipeline runs
    std::string host_;
    std::uint16_t port_ = 0;
    std::string location_;
};

// The simulated camera glasses' stream: a test publisher made and published for each start, ended (its session
// deleted) by a stop, a later start or the destructor. Given a helper program (`vorlen_whip_test_publisher`), the
// publisher runs in a process of its own, as the glasses' encoder runs on the glasses, so none of its memory stays
// with the caller; without one, or when it cannot be started, on a thread of the caller's. Never waits for the
// publisher, which may be talking to an endpoint on the caller's own loop. Any thread.
class BackgroundWhipPublisher {
public:
    explicit BackgroundWhipPublisher(std::string helper = {});
    ~BackgroundWhipPublisher();
    BackgroundWhipPublisher(const BackgroundWhipPublisher&) = delete;
    BackgroundWhipPublisher& operator=(const BackgroundWhipPublisher&) = delete;
    // `verdict`, when given, is called once from another thread, also after a stop or the destructor.
    void start(const std::string& url, WhipPublishVerdict verdict = {});
    void stop();

    struct Session;

private:
    std::string helper_;
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
};

// The helper program's work: publishes to the address, tells `verdict` how it went, and holds the stream until
// `stopFd` reads end of file (the starter closed it or went away), then deletes the session. 0 when the address took
// the stream.
int runWhipTestPublisher(const std::string& url, int stopFd, const WhipPublishVerdict& verdict = {});

// How the helper hands its verdict to its starter: one line on its standard output.
std::string whipVerdictLine(const std::optional<std::string>& failure);
// The verdict of that line; a line of another form, or none, tells of a helper that ended without one.
std::optional<std::string> whipVerdictOfLine(const std::string& line);

} // namespace vorlen::example
