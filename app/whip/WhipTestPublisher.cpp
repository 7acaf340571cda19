#include "whip/WhipTestPublisher.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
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
                         response.body()};
}

WhipTestPublisher::WhipTestPublisher()
{
    const char* description =
        "webrtcbin name=pub bundle-policy=max-bundle"
        " videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1"
        " ! videoconvert ! openh264enc ! h264parse ! rtph264pay config-interval=-1 pt=96"
        " ! application/x-rtp,media=video,encoding-name=H264,payload=96 ! pub."
        " audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=97"
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=97 ! pub.";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description, &error);
    if (error) {
        std::string message = error->message;
        g_clear_error(&error);
        if (pipeline_)
            gst_object_unref(pipeline_);
        throw std::runtime_error("publisher pipeline: " + message);
    }
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pub");
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i)
        g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "direction",
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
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
    for (int i = 0; i < 500; ++i) {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

struct BackgroundWhipPublisher::Session {
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
};

BackgroundWhipPublisher::~BackgroundWhipPublisher()
{
    stop();
}

void BackgroundWhipPublisher::start(const std::string& url)
{
    stop();
    auto session = std::make_shared<Session>();
    {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    std::thread([session, url] {
        try {
            gst_init(nullptr, nullptr);
            WhipTestPublisher publisher;
            const auto reply = publisher.publishTo(url);
            if (reply.status != 201)
                return;
            {
                std::unique_lock lock(session->mutex);
                session->wake.wait(lock, [&] { return session->ended; });
            }
            if (!publisher.location().empty())
                publisher.endSession();
        } catch (const std::exception&) {
            // The receiver went first, or never listened: the glasses' stream simply ends.
        }
    }).detach();
}

void BackgroundWhipPublisher::stop()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        session = std::exchange(session_, nullptr);
    }
    if (!session)
        return;
    {
        std::lock_guard lock(session->mutex);
        session->ended = true;
    }
    session->wake.notify_all();
}

} // namespace vorlen::example
