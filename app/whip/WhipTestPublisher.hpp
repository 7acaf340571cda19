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
};

// One blocking HTTP/1.1 request to the host (an IPv4 or IPv6 address) and port.
WhipHttpReply whipHttpRequest(const std::string& host, std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& contentType, const std::string& body);

// The glasses' side of a direct stream: webrtcbin sending a test pattern as H.264 and a tone as Opus, with its own
// WHIP POST and DELETE. Blocks while it negotiates, so it runs off the kit's main loop. The media library must be
// initialised (a receiver start does that).
class WhipTestPublisher {
public:
    WhipTestPublisher();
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

private:
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string location_;
};

// The simulated camera glasses' stream: a test publisher made and published on a thread of its own for each start,
// ended (its session deleted) by a stop, a later start or the destructor. Never waits for the thread, which may be
// talking to an endpoint on the caller's own loop. Any thread.
class BackgroundWhipPublisher {
public:
    ~BackgroundWhipPublisher();
    void start(const std::string& url);
    void stop();

    struct Session;

private:
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
};

} // namespace vorlen::example
