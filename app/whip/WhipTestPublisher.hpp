#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;

namespace vorlen::example {

struct WhipHttpReply {
    int status = 0;
    std::string location;
    std::string body;
    std::string etag;
};

// One blocking HTTP/1.1 request to the host (an IPv4 or IPv6 address) and port.
WhipHttpReply whipHttpRequest(const std::string& host, std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& contentType, const std::string& body);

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

    // The offer with its candidates.
    std::string offer();
    // POSTs the offer to the endpoint and applies the answer of a 201.
    WhipHttpReply publish(const std::string& host, std::uint16_t port, const std::string& target = "/whip/endpoint");
    WhipHttpReply publish(std::uint16_t port, const std::string& target = "/whip/endpoint")
    {
        return publish("127.0.0.1", port, target);
    }
    // The same with an offer of the caller's, such as one edited from `offer()`.
    WhipHttpReply publishOffer(const std::string& host, std::uint16_t port, const std::string& target,
                               const std::string& sdp);
    WhipHttpReply publishOffer(std::uint16_t port, const std::string& target, const std::string& sdp)
    {
        return publishOffer("127.0.0.1", port, target, sdp);
    }
    // The same to an "http://host:port/path" address; a reply of status 0 for another form.
    WhipHttpReply publishTo(const std::string& url);
    // DELETEs the session at its address.
    WhipHttpReply endSession();
    // The session's address, given by the 201.
    const std::string& location() const { return location_; }
    // How many pictures the camera has made so far; any thread.
    std::uint32_t picturesMade() const;

private:
    struct Gathering;
    struct Camera;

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
    void start(const std::string& url);
    void stop();

    struct Session;

private:
    std::string helper_;
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
};

// The helper program's work: publishes to the address and holds the stream until `stopFd` reads end of file (the
// starter closed it or went away), then deletes the session. 0 when the address took the stream.
int runWhipTestPublisher(const std::string& url, int stopFd);

} // namespace vorlen::example
