#include "whip/WhipTestPublisher.hpp"

#include "whip/NumberedPicture.hpp"

#include "vorlen/platform/WhipAnswer.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorlen::example {

WhipHttpError::WhipHttpError(const std::string& description) : std::runtime_error(description) {}

std::vector<std::string> systemWhipHostResolver(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                          : a->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                              : nullptr;
        if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text) &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

namespace {

// The publisher runs on real time: its pipeline on GStreamer's clock, its request on the sockets', and whoever calls
// it blocks until it ends. Its deadlines are real time, never the platform clock, which a test may hold still while
// the call blocks.
std::chrono::steady_clock::time_point realDeadline(std::chrono::milliseconds limit)
{
    return std::chrono::steady_clock::now() + limit;
}

// The host itself when it is an IP address; else the addresses `resolver` finds for it by `deadline`. The lookup runs
// on a thread of its own and owns what it uses, so a lookup that outlasts the deadline harms nothing when it ends.
std::vector<boost::asio::ip::address> addressesOf(const std::string& host, const WhipHostResolver& resolver,
                                                  std::chrono::steady_clock::time_point deadline)
{
    namespace asio = boost::asio;
    boost::system::error_code parsed;
    if (const auto address = asio::ip::make_address(host, parsed); !parsed)
        return {address};
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::vector<std::string>> found;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, resolver] {
        std::vector<std::string> found;
        try {
            found = resolver(host);
        } catch (const std::exception&) {
            // A resolver that fails finds nothing.
        }
        {
            std::lock_guard lock(lookup->mutex);
            lookup->found = std::move(found);
        }
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->found.has_value(); }))
        throw WhipHttpError("The request timed out.");
    std::vector<asio::ip::address> addresses;
    for (const auto& text : *lookup->found) {
        boost::system::error_code wrong;
        if (const auto address = asio::ip::make_address(text, wrong); !wrong)
            addresses.push_back(address);
    }
    if (addresses.empty())
        throw WhipHttpError("A server with the specified hostname could not be found.");
    return addresses;
}

} // namespace

WhipHttpReply whipHttpRequest(const std::string& host, std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& contentType, const std::string& body,
                              std::chrono::milliseconds limit, const WhipHostResolver& resolver)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    using boost::system::error_code;
    const auto deadline = realDeadline(limit);
    // A publish whose earlier steps used up its time sends nothing.
    if (limit <= std::chrono::milliseconds::zero())
        throw WhipHttpError("The request timed out.");
    std::vector<asio::ip::tcp::endpoint> endpoints;
    for (const auto& address : addressesOf(host, resolver, deadline))
        endpoints.emplace_back(address, port);
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, host);
    if (!contentType.empty())
        request.set(http::field::content_type, contentType);
    request.body() = body;
    request.prepare_payload();

    // The lookup, the connect, the request and the answer, however slowly each comes, share one deadline: the loop
    // runs no longer than it, and what is still under way then is dropped with the socket.
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    std::optional<std::string> failure;
    bool done = false;
    const auto end = [&](std::optional<std::string> why) {
        failure = std::move(why);
        done = true;
    };
    asio::async_connect(socket, endpoints, [&](error_code ec, const asio::ip::tcp::endpoint&) {
        if (ec)
            return end("Could not connect to the server.");
        http::async_write(socket, request, [&](error_code ec, std::size_t) {
            if (ec)
                return end("The network connection was lost.");
            http::async_read(socket, buffer, parser, [&](error_code ec, std::size_t) {
                if (!ec)
                    end(std::nullopt);
                else if (ec == http::error::body_limit || ec == http::error::header_limit)
                    end("The response is larger than the request allows.");
                else if (ec == asio::error::eof || ec == http::error::end_of_stream ||
                         ec == http::error::partial_message || ec == asio::error::connection_reset)
                    end("The network connection was lost.");
                else
                    end("The server's answer is not HTTP.");
            });
        });
    });
    context.run_until(deadline);
    if (!done)
        throw WhipHttpError("The request timed out.");
    if (failure)
        throw WhipHttpError(*failure);
    auto& response = parser.get();
    return WhipHttpReply{static_cast<int>(response.result_int()), std::string(response[http::field::location]),
                         response.body(), std::string(response[http::field::etag]),
                         std::string(response[http::field::content_type])};
}

// Tells the offer's wait of each change of webrtcbin's gathering state; the signal holds it, so a late change finds it
// alive.
struct WhipTestPublisher::Gathering {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned changes = 0;

    static void onChange(GstElement*, GParamSpec*, gpointer data)
    {
        auto& gathering = **static_cast<std::shared_ptr<Gathering>*>(data);
        {
            std::lock_guard lock(gathering.mutex);
            ++gathering.changes;
        }
        gathering.changed.notify_all();
    }
    static void release(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Gathering>*>(data); }
};

// Draws each raw picture of the camera as a numbered one and counts them; the probe holds it.
struct WhipTestPublisher::Camera {
    bool numbered = false;
    std::atomic<std::uint32_t> made{0};

    static GstPadProbeReturn onPicture(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& camera = **static_cast<std::shared_ptr<Camera>*>(data);
        const auto number = camera.made.fetch_add(1);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!camera.numbered || !buffer)
            return GST_PAD_PROBE_OK;
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            // I420: the luma plane, then the quarter-size chroma planes.
            const std::size_t lumaSize = std::size_t{numberedPictureWidth} * numberedPictureHeight;
            if (map.size >= lumaSize * 3 / 2) {
                drawNumberedPicture(number, map.data, numberedPictureWidth);
                std::fill(map.data + lumaSize, map.data + lumaSize * 3 / 2, 128);
            }
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }
    static void release(gpointer data) { delete static_cast<std::shared_ptr<Camera>*>(data); }
};

namespace {

// Between the RTP session and the network: drops each packet with the given probability.
GstElement* lossyPath(GstElement*, GObject*, gpointer data)
{
    GstElement* identity = gst_element_factory_make("identity", nullptr);
    if (identity)
        g_object_set(identity, "drop-probability", static_cast<gfloat>(*static_cast<double*>(data)), nullptr);
    return identity;
}

} // namespace

WhipTestPublisher::WhipTestPublisher(WhipTestPublisherOptions options)
    : gathering_(std::make_shared<Gathering>()), camera_(std::make_shared<Camera>())
{
    camera_->numbered = options.numberedPictures;
    const std::string description =
        std::string("webrtcbin name=pub bundle-policy=max-bundle videotestsrc name=camera is-live=true pattern=ball"
                    " ! video/x-raw,") +
        (options.numberedPictures ? "format=I420," : "") +
        "width=320,height=240,framerate=30/1"
        " ! videoconvert ! openh264enc ! h264parse ! rtph264pay config-interval=-1 pt=96"
        " ! application/x-rtp,media=video,encoding-name=H264,payload=96 ! pub."
        " audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=97"
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=97 ! pub.";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) {
        std::string message = error->message;
        g_clear_error(&error);
        if (pipeline_)
            gst_object_unref(pipeline_);
        throw std::runtime_error("publisher pipeline: " + message);
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pub");
    if (GstElement* camera = gst_bin_get_by_name(GST_BIN(pipeline_), "camera")) {
        if (GstPad* pad = gst_element_get_static_pad(camera, "src")) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Camera::onPicture, new std::shared_ptr<Camera>(camera_),
                              &Camera::release);
            gst_object_unref(pad);
        }
        gst_object_unref(camera);
    }
    if (options.lossRate > 0) {
        lossRate_ = options.lossRate;
        g_signal_connect(webrtc_, "request-aux-sender", G_CALLBACK(&lossyPath), &lossRate_);
    }
    g_signal_connect_data(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&Gathering::onChange),
                          new std::shared_ptr<Gathering>(gathering_), &Gathering::release, GConnectFlags(0));
    for (const char* name : {"sink_0", "sink_1"})
        if (GstPad* pad = gst_element_get_static_pad(webrtc_, name)) {
            g_signal_connect_data(pad, "notify::caps", G_CALLBACK(&Gathering::onChange),
                                  new std::shared_ptr<Gathering>(gathering_), &Gathering::release, GConnectFlags(0));
            gst_object_unref(pad);
        }
    // The glasses' side stays on the network it shares with the phone: no port forward asked of a gateway.
    GObject* ice = nullptr;
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
            g_object_set(agent, "upnp", FALSE, nullptr);
        if (agent)
            g_object_unref(agent);
    }
    if (ice)
        g_object_unref(ice);
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i)
        g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    // The video is linked first; its kind is not known before negotiation.
    if (options.retransmits) {
        if (GstPad* video = gst_element_get_static_pad(webrtc_, "sink_0")) {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(video, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                g_object_set(transceiver, "do-nack", TRUE, nullptr);
                gst_object_unref(transceiver);
            }
            gst_object_unref(video);
        }
    }
    if (transceivers)
        g_array_unref(transceivers);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

WhipTestPublisher::~WhipTestPublisher()
{
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
}

// Whether each of webrtcbin's sink pads carries the caps of its stream.
bool WhipTestPublisher::streamsHaveCaps() const
{
    for (const char* name : {"sink_0", "sink_1"}) {
        GstPad* pad = gst_element_get_static_pad(webrtc_, name);
        GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
        if (pad)
            gst_object_unref(pad);
        if (!caps)
            return false;
        gst_caps_unref(caps);
    }
    return true;
}

// Waits for a change told to `gathering_` while `done` is false; false once `limit` has passed.
bool WhipTestPublisher::waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point limit)
{
    // The state is read without the lock: webrtcbin may hold its own while it tells of a change.
    for (;;) {
        unsigned seen = 0;
        {
            std::lock_guard lock(gathering_->mutex);
            seen = gathering_->changes;
        }
        if (done())
            return true;
        std::unique_lock lock(gathering_->mutex);
        if (!gathering_->changed.wait_until(lock, limit, [&] { return gathering_->changes != seen; }))
            return false;
    }
}

std::string WhipTestPublisher::offer(std::chrono::milliseconds limit)
{
    // Host candidates and the first pictures take milliseconds even on a loaded machine; only a stuck encoder or
    // agent runs out of the limit.
    const auto deadline = realDeadline(limit);
    // The glasses offer once their encoder runs: an offer made before the streams carry caps lists no SSRCs and may
    // give retransmission a payload type the audio also uses.
    if (!waitUntil([&] { return streamsHaveCaps(); }, deadline))
        throw std::runtime_error("The encoder gave no video and sound before the stream start's time ran out.");
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "create-offer", nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (!offer)
        throw std::runtime_error("publisher made no offer");
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-local-description", offer, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
    // The offer carries every candidate (this publisher does not trickle), so it waits for gathering to complete.
    const auto gathered = [&] {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
        return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    };
    if (!waitUntil(gathered, deadline))
        throw std::runtime_error("ICE gathered no complete set of candidates before the stream start's time ran out.");
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return sdp;
}

WhipHttpReply WhipTestPublisher::publish(const std::string& host, std::uint16_t port, const std::string& target,
                                         std::chrono::milliseconds limit)
{
    const auto deadline = realDeadline(limit);
    auto sdp = offer(limit);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return publishOffer(host, port, target, sdp, std::min(left, whipRequestLimit));
}

WhipHttpReply WhipTestPublisher::publishOffer(const std::string& host, std::uint16_t port, const std::string& target,
                                              const std::string& sdp, std::chrono::milliseconds limit)
{
    auto reply = whipHttpRequest(host, port, "POST", target, "application/sdp", sdp, limit);
    if (!whipRefusalOf(reply)) {
        host_ = host;
        port_ = port;
        location_ = reply.location;
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new(&message);
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(reply.body.data()),
                                     static_cast<guint>(reply.body.size()), message);
        auto* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(webrtc_, "set-remote-description", answer, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(answer);
    }
    return reply;
}

std::uint32_t WhipTestPublisher::picturesMade() const
{
    return camera_->made.load();
}

WhipTestPublisher::Retransmissions WhipTestPublisher::retransmissions() const
{
    Retransmissions counted;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline_));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "rtprtxsend") == 0) {
            guint requested = 0, sent = 0;
            g_object_get(element, "num-rtx-requests", &requested, "num-rtx-packets", &sent, nullptr);
            counted.requested += requested;
            counted.sent += sent;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return counted;
}

WhipHttpReply WhipTestPublisher::endSession()
{
    return whipHttpRequest(host_, port_, "DELETE", location_, "", "");
}

WhipHttpReply WhipTestPublisher::publishTo(const std::string& url, std::chrono::milliseconds limit)
{
    static const std::regex form(R"(http://(\[[0-9A-Fa-f:.]+\]|[0-9A-Za-z.-]+):([0-9]{1,5})(/[^\s]*)?)");
    std::smatch m;
    if (!std::regex_match(url, m, form))
        throw WhipHttpError("Not an http:// address with a host and a port");
    auto host = m[1].str();
    if (host.front() == '[')
        host = host.substr(1, host.size() - 2);
    const auto port = std::stoul(m[2].str());
    if (port == 0 || port > 65535)
        throw WhipHttpError("Not a port: " + m[2].str());
    return publish(host, static_cast<std::uint16_t>(port), m[3].matched ? m[3].str() : "/", limit);
}

std::optional<std::string> whipRefusalOf(const WhipHttpReply& reply)
{
    return http::whipAnswerFault(reply.status, reply.contentType, reply.body, reply.location);
}

namespace {
const std::string publishedLine = "published";
const std::string failedPrefix = "failed: ";
} // namespace

std::string whipVerdictLine(const std::optional<std::string>& failure)
{
    if (!failure)
        return publishedLine + "\n";
    std::string reason = *failure;
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return failedPrefix + reason + "\n";
}

std::optional<std::string> whipVerdictOfLine(const std::string& line)
{
    if (line == publishedLine)
        return std::nullopt;
    if (line.rfind(failedPrefix, 0) == 0 && line.size() > failedPrefix.size())
        return line.substr(failedPrefix.size());
    return "The glasses' encoder ended before it published.";
}

int runWhipTestPublisher(const std::string& url, int stopFd, const WhipPublishVerdict& verdict)
{
    // The media library's start and the pipeline's count against the publish's time too.
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<WhipTestPublisher> publisher;
    std::optional<std::string> failure;
    try {
        gst_init(nullptr, nullptr);
        publisher = std::make_unique<WhipTestPublisher>();
        const auto used =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        failure = whipRefusalOf(publisher->publishTo(url, whipPublishLimit - used));
    } catch (const std::exception& error) {
        // The receiver went first, never listened or never answered: the glasses' stream ends with the reason.
        failure = error.what();
    }
    if (verdict)
        verdict(failure);
    if (failure)
        return 1;
    char byte = 0;
    for (;;) {
        const auto n = ::read(stopFd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    try {
        if (!publisher->location().empty())
            publisher->endSession();
    } catch (const std::exception&) {
        // The endpoint went first: nothing is left to end.
    }
    return 0;
}

namespace {

// The helper's verdict line from the read end of its standard output; end of file without one tells of a helper
// that ended first.
std::optional<std::string> readVerdict(int fd)
{
    std::string line;
    char chunk[256];
    while (line.size() < 4096) {
        const auto n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(n));
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return whipVerdictOfLine(line);
        }
    }
    return whipVerdictOfLine({});
}

} // namespace

// Either way the publisher holds its stream until its stop pipe reads end of file: a stop closes the other end.
struct BackgroundWhipPublisher::Session {
    int stopFd = -1;

    ~Session()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }

    // The publisher in the helper's process, which tells its verdict on its standard output.
    bool spawn(const std::string& helper, const std::string& url, WhipPublishVerdict verdict)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        int told[2];
        if (::pipe2(told, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, told[1], STDOUT_FILENO);
        // Nothing else of the app's: a listening socket the helper kept would outlive the app, hold its port and
        // take the helper's own last request, which then never gets an answer.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // The caller's threads may block signals; the helper starts with none blocked and SIGPIPE at its default.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string program = helper, address = url;
        char* argv[] = {program.data(), address.data(), nullptr};
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(told[1]);
        if (failed) {
            ::close(fds[1]);
            ::close(told[0]);
            return false;
        }
        stopFd = fds[1];
        // Reaped whenever it ends, so that no stream leaves a zombie behind; its verdict is read first.
        std::thread([child = pid, toldFd = told[0], verdict = std::move(verdict)] {
            auto failure = readVerdict(toldFd);
            ::close(toldFd);
            if (verdict)
                verdict(std::move(failure));
            ::waitpid(child, nullptr, 0);
        }).detach();
        return true;
    }

    // The publisher on a thread of ours.
    bool run(const std::string& url, WhipPublishVerdict verdict)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        stopFd = fds[1];
        std::thread([url, readFd = fds[0], verdict = std::move(verdict)] {
            runWhipTestPublisher(url, readFd, verdict);
            ::close(readFd);
        }).detach();
        return true;
    }
};

BackgroundWhipPublisher::BackgroundWhipPublisher(std::string helper) : helper_(std::move(helper)) {}

BackgroundWhipPublisher::~BackgroundWhipPublisher()
{
    stop();
}

void BackgroundWhipPublisher::start(const std::string& url, WhipPublishVerdict verdict)
{
    stop();
    auto session = std::make_shared<Session>();
    if ((helper_.empty() || !session->spawn(helper_, url, verdict)) && !session->run(url, verdict)) {
        if (verdict)
            verdict("The glasses' encoder could not be started.");
        return;
    }
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void BackgroundWhipPublisher::stop()
{
    std::lock_guard lock(mutex_);
    session_.reset(); // closes the stop pipe
}

} // namespace vorlen::example
