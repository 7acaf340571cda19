#include "whip/WhipTestPublisher.hpp"

#include "whip/NumberedPicture.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vorlen::example {

WhipHttpReply whipHttpRequest(const std::string& host, std::uint16_t port, const std::string& method,
                              const std::string& target, const std::string& contentType, const std::string& body)
{
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context context;
    beast::tcp_stream stream(context);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(host), port));
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, host);
    if (!contentType.empty())
        request.set(http::field::content_type, contentType);
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    http::read(stream, buffer, parser);
    auto& response = parser.get();
    return WhipHttpReply{static_cast<int>(response.result_int()), std::string(response[http::field::location]),
                         response.body(), std::string(response[http::field::etag])};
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

// Only an agent that never finishes takes this long: host candidates on a loaded machine take milliseconds.
constexpr auto gatheringLimit = std::chrono::seconds(60);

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

std::string WhipTestPublisher::offer()
{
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
    // The offer carries every candidate (this publisher does not trickle), so it waits for gathering to complete. The
    // state is read without the lock: webrtcbin may hold its own while it tells of a change.
    const auto limit = std::chrono::steady_clock::now() + gatheringLimit;
    for (;;) {
        unsigned seen = 0;
        {
            std::lock_guard lock(gathering_->mutex);
            seen = gathering_->changes;
        }
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            break;
        std::unique_lock lock(gathering_->mutex);
        if (!gathering_->changed.wait_until(lock, limit, [&] { return gathering_->changes != seen; }))
            throw std::runtime_error("publisher gathered no complete set of ICE candidates");
    }
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return sdp;
}

WhipHttpReply WhipTestPublisher::publish(const std::string& host, std::uint16_t port, const std::string& target)
{
    return publishOffer(host, port, target, offer());
}

WhipHttpReply WhipTestPublisher::publishOffer(const std::string& host, std::uint16_t port, const std::string& target,
                                              const std::string& sdp)
{
    auto reply = whipHttpRequest(host, port, "POST", target, "application/sdp", sdp);
    if (reply.status == 201) {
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

WhipHttpReply WhipTestPublisher::endSession()
{
    return whipHttpRequest(host_, port_, "DELETE", location_, "", "");
}

WhipHttpReply WhipTestPublisher::publishTo(const std::string& url)
{
    static const std::regex form(R"(http://(\[[0-9A-Fa-f:.]+\]|[0-9.]+):([0-9]{1,5})(/[^\s]*)?)");
    std::smatch m;
    if (!std::regex_match(url, m, form))
        return {};
    auto host = m[1].str();
    if (host.front() == '[')
        host = host.substr(1, host.size() - 2);
    const auto port = std::stoul(m[2].str());
    if (port == 0 || port > 65535)
        return {};
    return publish(host, static_cast<std::uint16_t>(port), m[3].matched ? m[3].str() : "/");
}

int runWhipTestPublisher(const std::string& url, int stopFd)
{
    try {
        gst_init(nullptr, nullptr);
        WhipTestPublisher publisher;
        if (publisher.publishTo(url).status != 201)
            return 1;
        char byte = 0;
        for (;;) {
            const auto n = ::read(stopFd, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        if (!publisher.location().empty())
            publisher.endSession();
        return 0;
    } catch (const std::exception&) {
        // The receiver went first, or never listened: the glasses' stream simply ends.
        return 1;
    }
}

// Either way the publisher holds its stream until its stop pipe reads end of file: a stop closes the other end.
struct BackgroundWhipPublisher::Session {
    int stopFd = -1;

    ~Session()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }

    // The publisher in the helper's process.
    bool spawn(const std::string& helper, const std::string& url)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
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
        if (failed) {
            ::close(fds[1]);
            return false;
        }
        stopFd = fds[1];
        // Reaped whenever it ends, so that no stream leaves a zombie behind.
        std::thread([child = pid] { ::waitpid(child, nullptr, 0); }).detach();
        return true;
    }

    // The publisher on a thread of ours.
    bool run(const std::string& url)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        stopFd = fds[1];
        std::thread([url, readFd = fds[0]] {
            runWhipTestPublisher(url, readFd);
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

void BackgroundWhipPublisher::start(const std::string& url)
{
    stop();
    auto session = std::make_shared<Session>();
    if ((helper_.empty() || !session->spawn(helper_, url)) && !session->run(url))
        return;
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void BackgroundWhipPublisher::stop()
{
    std::lock_guard lock(mutex_);
    session_.reset(); // closes the stop pipe
}

} // namespace vorlen::example
