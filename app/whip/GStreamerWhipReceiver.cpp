#include "whip/GStreamerWhipReceiver.hpp"

#include "whip/WhipEndpoint.hpp"
#include "whip/WhipSdp.hpp"

#include "servers/Credential.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <boost/system/system_error.hpp>

#ifdef VORLEN_WHIP_NICE_LOCAL_ADDRESSES
#include <nice/agent.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlen::example {

namespace {

std::once_flag gstreamerOnce;
std::string gstreamerInitError;

// Each session's streaming threads would otherwise take malloc arenas of their own (up to eight per core), and an
// arena keeps the pages under whatever still lives in it: a link that reconnects often would grow the app a little
// each time. Capped, new threads share the arenas there are. A MALLOC_ARENA_MAX of the user's stands.
constexpr int mallocArenas = 2;

// The media library starts once per process and is never shut down.
bool initializeGStreamerOnce()
{
    std::call_once(gstreamerOnce, [] {
        if (!std::getenv("MALLOC_ARENA_MAX"))
            mallopt(M_ARENA_MAX, mallocArenas);
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            gstreamerInitError = error && error->message ? error->message : "unknown error";
            g_clear_error(&error);
        }
    });
    return gstreamerInitError.empty();
}

std::string format(const char* pattern, auto... values)
{
    int size = std::snprintf(nullptr, 0, pattern, values...);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}

bool factoryExists(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// The libnice agent behind a webrtcbin, or none; the caller releases it.
GObject* iceAgentOf(GstElement* webrtc)
{
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return nullptr;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    return agent;
}

// The glasses publish on the same network: the agent must not ask an Internet gateway (UPnP IGD) to forward
// ports to the phone, which libnice built with UPnP does by default, with leases that outlive the session.
void keepPortsOffTheGateway(GObject* agent)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
        g_object_set(agent, "upnp", FALSE, nullptr);
}

#ifdef VORLEN_WHIP_NICE_LOCAL_ADDRESSES
// The agent's host candidates: every IPv4 interface that is up, 127.0.0.1 included, which ICE leaves out by
// default; the proxy forwards on loopback and a machine without a network still gets a candidate.
void addLocalAddresses(GObject* agent)
{
    std::vector<std::string> addresses{"127.0.0.1"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.push_back(text);
        }
        freeifaddrs(list);
    }
    for (const auto& text : addresses) {
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, text.c_str()))
            nice_agent_add_local_address(NICE_AGENT(agent), &address);
    }
}
#endif

std::string pipelineDescription(const std::string& stunServer)
{
    std::string description = "webrtcbin name=src bundle-policy=max-bundle";
    if (!stunServer.empty())
        description += " stun-server=stun://" + stunServer + ":19302";
    const char* decoder = factoryExists("openh264dec") ? "openh264dec" : "avdec_h264";
    description += std::string(" rtph264depay name=video_depay ! h264parse config-interval=-1 ! ") + decoder +
                   " ! queue name=video_queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0"
                   " ! videoscale ! videoconvert ! video/x-raw,format=BGRA,width=480,height=270"
                   " ! appsink name=video_sink emit-signals=false max-buffers=1 drop=true sync=false async=false"
                   " wait-on-eos=false"
                   " rtpopusdepay name=audio_depay ! opusdec ! queue name=audio_queue ! audio/x-raw"
                   " ! fakesink sync=false async=false";
    return description;
}

// A webrtcbin promise that can be waited for with a deadline: a reply that never comes must not hold the
// endpoint. The promise's change callback holds the wait's state, so a late reply finds it alive.
struct PromiseResult {
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };

    PromiseResult()
        : wait(std::make_shared<Wait>()),
          promise(gst_promise_new_with_change_func(&PromiseResult::onChange, new std::shared_ptr<Wait>(wait),
                                                   &PromiseResult::release))
    {
    }
    PromiseResult(const PromiseResult&) = delete;
    PromiseResult& operator=(const PromiseResult&) = delete;
    ~PromiseResult() { gst_promise_unref(promise); }

    std::shared_ptr<Wait> wait;
    GstPromise* promise = nullptr;
    std::string error;
    const GstStructure* reply() const { return error.empty() ? gst_promise_get_reply(promise) : nullptr; }

    static void onChange(GstPromise*, gpointer data)
    {
        auto& wait = *static_cast<std::shared_ptr<Wait>*>(data);
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->changed.notify_all();
    }
    static void release(gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); }
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Waits until the promise is answered, the deadline passes or `cancelled` turns true; an unanswered promise is
// interrupted and its error says why.
void waitFor(PromiseResult& result, SteadyTime deadline, const std::atomic<bool>& cancelled)
{
    {
        std::unique_lock lock(result.wait->mutex);
        while (!result.wait->done && !cancelled && std::chrono::steady_clock::now() < deadline)
            result.wait->changed.wait_for(lock, std::chrono::milliseconds(50));
        if (!result.wait->done) {
            lock.unlock();
            gst_promise_interrupt(result.promise);
            result.error = cancelled ? "the receiver stopped" : "no reply in time";
            return;
        }
    }
    if (gst_promise_wait(result.promise) != GST_PROMISE_RESULT_REPLIED) {
        result.error = "no reply";
        return;
    }
    const GstStructure* reply = gst_promise_get_reply(result.promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        result.error = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
    }
}

// What a pipeline has heard from its publisher: when a packet last reached ICE's receiving element. A new
// pipeline counts as heard from when it is made. Real steady time, like the receiver's other deadlines: packets are
// stamped on GStreamer's threads as they arrive, and a kit test's virtual clock, advanced while real packets wait in
// line, would end a live session.
struct Liveness {
    std::atomic<std::int64_t> lastHeard{now()};
    void heard() { lastHeard = now(); }
    static std::int64_t now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
};
using SharedLiveness = std::shared_ptr<Liveness>;
constexpr const char* livenessKey = "vorlen-liveness";

// A shared value an element carries under a key of its own (or a signal handler holds), and the destroy notifiers
// that give the element's or the handler's share back.
template <typename T> std::shared_ptr<T> carriedBy(GstElement* element, const char* key)
{
    auto* held = static_cast<std::shared_ptr<T>*>(g_object_get_data(G_OBJECT(element), key));
    return held ? *held : nullptr;
}

template <typename T> void releaseShared(gpointer data)
{
    delete static_cast<std::shared_ptr<T>*>(data);
}

template <typename T> void releaseSharedClosure(gpointer data, GClosure*)
{
    releaseShared<T>(data);
}

SharedLiveness livenessOf(GstElement* element)
{
    return carriedBy<Liveness>(element, livenessKey);
}

GstPadProbeReturn onPacket(GstPad*, GstPadProbeInfo*, gpointer data)
{
    (*static_cast<SharedLiveness*>(data))->heard();
    return GST_PAD_PROBE_OK;
}

// Each nicesrc in `element`, itself included, stamps the pipeline's liveness with every packet it passes on (STUN
// stays inside the agent; DTLS, RTP and RTCP come through).
void watchNiceSources(GstElement* element, const SharedLiveness& liveness)
{
    auto watch = [&](GstElement* candidate) {
        GstElementFactory* factory = gst_element_get_factory(candidate);
        if (!factory || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "nicesrc") != 0 ||
            g_object_get_data(G_OBJECT(candidate), livenessKey))
            return;
        g_object_set_data_full(G_OBJECT(candidate), livenessKey, new SharedLiveness(liveness),
                               &releaseShared<Liveness>);
        if (GstPad* pad = gst_element_get_static_pad(candidate, "src")) {
            gst_pad_add_probe(pad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              &onPacket, new SharedLiveness(liveness), &releaseShared<Liveness>);
            gst_object_unref(pad);
        }
    };
    watch(element);
    if (!GST_IS_BIN(element))
        return;
    GstIterator* children = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        watch(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
    watchNiceSources(element, *static_cast<SharedLiveness*>(data));
}

// The payload types whose lost packets the receiver asks for again, filled from the answered offer. webrtcbin sets
// each new jitter buffer of the bundle from every transceiver in turn, so the audio's "no" would win over the video's
// "yes"; each jitter buffer is set again from the payload type of its first packet, after webrtcbin has set it.
struct Retransmitted {
    std::mutex mutex;
    std::vector<int> payloadTypes;

    bool empty()
    {
        std::lock_guard lock(mutex);
        return payloadTypes.empty();
    }
    bool takes(int payloadType)
    {
        std::lock_guard lock(mutex);
        return std::find(payloadTypes.begin(), payloadTypes.end(), payloadType) != payloadTypes.end();
    }
};
using SharedRetransmitted = std::shared_ptr<Retransmitted>;
constexpr const char* retransmittedKey = "vorlen-retransmitted";

SharedRetransmitted retransmittedOf(GstElement* element)
{
    return carriedBy<Retransmitted>(element, retransmittedKey);
}

struct JitterBufferFirstPacket {
    SharedRetransmitted retransmitted;
    GstElement* jitterBuffer; // owns the probe's pad
};

GstPadProbeReturn onJitterBufferPacket(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& first = *static_cast<JitterBufferFirstPacket*>(data);
    GstBuffer* buffer = nullptr;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info); list && gst_buffer_list_length(list) > 0)
        buffer = gst_buffer_list_get(list, 0);
    guint8 header[2] = {};
    if (!buffer || gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header)
        return GST_PAD_PROBE_OK;
    // RTP (RFC 3550): the payload type is the low seven bits of the second byte.
    if (first.retransmitted->takes(header[1] & 0x7f))
        g_object_set(first.jitterBuffer, "do-retransmission", TRUE, nullptr);
    return GST_PAD_PROBE_REMOVE;
}

void releaseJitterBufferFirstPacket(gpointer data)
{
    delete static_cast<JitterBufferFirstPacket*>(data);
}

// The session's RTCP bandwidth, bits per second. A NACK goes early only once per regular RTCP interval
// (RFC 4585 section 3.5.2), and at the session's default share that interval is longer than the jitter buffer waits
// for a packet; this share gives an interval of some tens of milliseconds.
constexpr double feedbackBandwidth = 64000;

void onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterBuffer, guint sessionId, guint, gpointer data)
{
    if (!(*static_cast<SharedRetransmitted*>(data))->empty()) {
        GObject* session = nullptr;
        g_signal_emit_by_name(rtpbin, "get-internal-session", sessionId, &session);
        if (session) {
            g_object_set(session, "rtcp-fraction", feedbackBandwidth, nullptr);
            g_object_unref(session);
        }
    }
    GstPad* pad = gst_element_get_static_pad(jitterBuffer, "sink");
    if (!pad)
        return;
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &onJitterBufferPacket,
                      new JitterBufferFirstPacket{*static_cast<SharedRetransmitted*>(data), jitterBuffer},
                      &releaseJitterBufferFirstPacket);
    gst_object_unref(pad);
}

// Takes a pipeline that never became the running one down.
void discardPipeline(GstElement* pipeline)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// Takes a session's pipeline down and hands its memory back. Each pipeline's streaming threads allocate in malloc
// arenas of their own, which keep what those threads freed; a link that reconnects often would grow the app by a
// stream's buffers each time. A trim gives back the free pages of every arena.
void releaseSessionPipeline(GstElement* pipeline)
{
    discardPipeline(pipeline);
    malloc_trim(0);
}

} // namespace

struct GStreamerWhipReceiver::Impl : whip::Sessions {
    explicit Impl(GStreamerWhipReceiver& owner, GStreamerWhipReceiverOptions options)
        : owner(owner), options(std::move(options))
    {
    }

    GStreamerWhipReceiver& owner;
    GStreamerWhipReceiverOptions options;
    std::unique_ptr<whip::Endpoint> endpoint;
    StreamAccess access = StreamAccess::fresh();
    std::optional<std::string> whipURL;
    std::atomic<std::uint64_t> renderedFrameCount{0};

    mutable std::mutex sinkMutex;
    std::shared_ptr<WhipFrameSink> sink;

    // The pipeline and its bus; a new session gets a fresh pipeline, so the bus poll reads them under the lock.
    std::mutex pipelineMutex;
    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    bool pipelineUsed = false;

    std::mutex pollMutex;
    std::condition_variable pollWake;
    bool pollStopping = false;
    std::optional<std::thread> pollThread;

    // The running session: set by the negotiation once its offer is answered, read by the endpoint's thread.
    mutable std::mutex sessionMutex;
    std::string session;
    whip::Offer sessionOffer;
    // Ends a negotiation in progress when the receiver stops.
    std::atomic<bool> stopping{false};

    // Counts what wakes an answer waiting for its candidates: a webrtcbin's gathering state or new candidate, a stop.
    std::mutex gatheringMutex;
    std::condition_variable gatheringChanged;
    std::uint64_t gatheringChanges = 0;

    void gatheringMoved()
    {
        {
            std::lock_guard lock(gatheringMutex);
            ++gatheringChanges;
        }
        gatheringChanged.notify_all();
    }

    void notify(const std::string& line)
    {
        if (owner.onStateChanged)
            owner.onStateChanged(line);
    }

    GstElement* makePipeline()
    {
        GError* error = nullptr;
        auto description = pipelineDescription(options.stunServer);
        GstElement* made = gst_parse_launch(description.c_str(), &error);
        if (!made) {
            std::string message = error && error->message ? error->message : "unknown error";
            g_clear_error(&error);
            throw GStreamerWhipReceiverError(GStreamerWhipReceiverError::pipelineNotCreated,
                                             "Unable to create GStreamer pipeline: " + message);
        }
        if (error) {
            notify(format("Pipeline warning: %s", error->message ? error->message : "unknown"));
            g_clear_error(&error);
        }
        auto liveness = std::make_shared<Liveness>();
        g_object_set_data_full(G_OBJECT(made), livenessKey, new SharedLiveness(liveness), &releaseShared<Liveness>);
        g_signal_connect_data(made, "deep-element-added", G_CALLBACK(&onElementAdded), new SharedLiveness(liveness),
                              &releaseSharedClosure<Liveness>, GConnectFlags(0));
        if (GstElement* src = gst_bin_get_by_name(GST_BIN(made), "src")) {
            g_signal_connect(src, "pad-added", G_CALLBACK(&Impl::onPadAdded), made);
            g_signal_connect(src, "notify::ice-gathering-state", G_CALLBACK(&Impl::onGatheringState), this);
            g_signal_connect(src, "on-ice-candidate", G_CALLBACK(&Impl::onLocalCandidate), this);
            if (GObject* agent = iceAgentOf(src)) {
                keepPortsOffTheGateway(agent);
#ifdef VORLEN_WHIP_NICE_LOCAL_ADDRESSES
                addLocalAddresses(agent);
#endif
                g_object_unref(agent);
            }
            // Connected after webrtcbin's own handler, so it has the last word on retransmission.
            if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(src), "rtpbin")) {
                auto retransmitted = std::make_shared<Retransmitted>();
                g_object_set_data_full(G_OBJECT(src), retransmittedKey, new SharedRetransmitted(retransmitted),
                                       &releaseShared<Retransmitted>);
                g_signal_connect_data(rtpbin, "new-jitterbuffer", G_CALLBACK(&onNewJitterBuffer),
                                      new SharedRetransmitted(retransmitted), &releaseSharedClosure<Retransmitted>,
                                      GConnectFlags(0));
                gst_object_unref(rtpbin);
            }
            gst_object_unref(src);
        }
        if (GstElement* videoSink = gst_bin_get_by_name(GST_BIN(made), "video_sink")) {
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = &Impl::onNewSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &callbacks, this, nullptr);
            gst_object_unref(videoSink);
        }
        return made;
    }

    // Links a new stream of webrtcbin: H.264 to the video branch, Opus to the audio branch, anything else to a
    // sink of its own. An unlinked pad would stall the other streams.
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data)
    {
        auto* bin = GST_BIN(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        std::string media, encoding;
        if (caps && gst_caps_get_size(caps) > 0) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            if (const char* value = gst_structure_get_string(s, "media"))
                media = value;
            if (const char* value = gst_structure_get_string(s, "encoding-name"))
                encoding = value;
        }
        if (caps)
            gst_caps_unref(caps);
        const char* target = nullptr;
        if (media == "video" && g_ascii_strcasecmp(encoding.c_str(), "H264") == 0)
            target = "video_depay";
        else if (media == "audio" && g_ascii_strcasecmp(encoding.c_str(), "OPUS") == 0)
            target = "audio_depay";
        if (target) {
            if (GstElement* branch = gst_bin_get_by_name(bin, target)) {
                GstPad* sinkPad = gst_element_get_static_pad(branch, "sink");
                GstPad* peer = gst_pad_get_peer(sinkPad);
                bool ours = !peer && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
                if (peer)
                    gst_object_unref(peer);
                gst_object_unref(sinkPad);
                gst_object_unref(branch);
                if (ours)
                    return;
            }
        }
        GstElement* drop = gst_element_factory_make("fakesink", nullptr);
        if (!drop)
            return;
        g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(bin, drop);
        gst_element_sync_state_with_parent(drop);
        GstPad* sinkPad = gst_element_get_static_pad(drop, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    static void onGatheringState(GstElement*, GParamSpec*, gpointer data)
    {
        static_cast<Impl*>(data)->gatheringMoved();
    }

    static void onLocalCandidate(GstElement*, guint, gchar*, gpointer data)
    {
        static_cast<Impl*>(data)->gatheringMoved();
    }

    static GstFlowReturn onNewSample(GstAppSink* appSink, gpointer data)
    {
        static_cast<Impl*>(data)->handleSample(appSink);
        return GST_FLOW_OK; // one bad frame never stops the stream
    }

    void handleSample(GstAppSink* appSink)
    {
        GstSample* sample = gst_app_sink_pull_sample(appSink);
        if (!sample)
            return;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        GstMapInfo map;
        std::optional<WhipVideoFrame> frame;
        if (caps && buffer && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            frame = copyVideoFrame(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                   GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!frame)
            return;
        int width = frame->width, height = frame->height;
        if (auto target = currentSink())
            target->showFrame(std::move(*frame));
        auto count = ++renderedFrameCount;
        if (owner.onFrameRendered)
            owner.onFrameRendered();
        if (count == 1 || count % 30 == 0)
            notify(format("Rendered %lu frames (%dx%d)", static_cast<unsigned long>(count), width, height));
    }

    std::shared_ptr<WhipFrameSink> currentSink() const
    {
        std::lock_guard lock(sinkMutex);
        return sink;
    }

    // ---- bus poll

    void startBusPolling()
    {
        pollStopping = false;
        pollThread.emplace([this] {
            std::unique_lock lock(pollMutex);
            while (!pollStopping) {
                lock.unlock();
                pollBus();
                checkConsent();
                lock.lock();
                pollWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return pollStopping; });
            }
        });
    }

    // RFC 7675 section 5.1: a publisher that has sent nothing for the consent time-out, or whose ICE failed, is
    // gone; its session ends and frees its sockets.
    void checkConsent()
    {
        std::string id;
        SharedLiveness liveness;
        GstElement* element = nullptr;
        {
            // The session with its own pipeline: never one session's id with the next one's media.
            std::scoped_lock lock(sessionMutex, pipelineMutex);
            if (session.empty() || !pipeline)
                return;
            id = session;
            liveness = livenessOf(pipeline);
            element = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        }
        GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
        if (element) {
            g_object_get(element, "ice-connection-state", &state, nullptr);
            gst_object_unref(element);
        }
        const bool failed = state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED;
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::duration(Liveness::now() - (liveness ? liveness->lastHeard.load() : 0)));
        if (!failed && silent < options.consentTimeout)
            return;
        // Said once the session is gone, its resource 404; not at all when an offer replaced it meanwhile.
        if (!endSession(id))
            return;
        if (failed)
            notify("WHIP session ended: ICE failed");
        else
            notify(format("WHIP session ended: nothing heard from the publisher for %lld ms",
                          static_cast<long long>(silent.count())));
    }

    void stopBusPolling()
    {
        if (!pollThread)
            return;
        {
            std::lock_guard lock(pollMutex);
            pollStopping = true;
        }
        pollWake.notify_all();
        pollThread->join();
        pollThread.reset();
    }

    void pollBus()
    {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(pipelineMutex);
            if (!bus)
                return;
            auto types = static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING |
                                                     GST_MESSAGE_STATE_CHANGED);
            while (GstMessage* message = gst_bus_pop_filtered(bus, types)) {
                describe(message, lines);
                gst_message_unref(message);
            }
        }
        for (const auto& line : lines)
            notify(line);
    }

    void describe(GstMessage* message, std::vector<std::string>& lines)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            lines.push_back("GStreamer end of stream");
            break;
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            GError* error = nullptr;
            gchar* debug = nullptr;
            if (isError)
                gst_message_parse_error(message, &error, &debug);
            else
                gst_message_parse_warning(message, &error, &debug);
            const char* kind = isError ? "error" : "warning";
            lines.push_back(format("GStreamer %s: %s", kind, error && error->message ? error->message : "unknown"));
            if (debug)
                lines.push_back(format("GStreamer %s debug: %s", kind, debug));
            g_clear_error(&error);
            g_free(debug);
            break;
        }
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
                GstState oldState, newState;
                gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
                lines.push_back(format("Pipeline %s -> %s", gst_element_state_get_name(oldState),
                                       gst_element_state_get_name(newState)));
            }
            break;
        default:
            break;
        }
    }

    // True when a pipeline was there to release.
    bool releasePipeline()
    {
        std::lock_guard lock(pipelineMutex);
        const bool released = pipeline != nullptr;
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        if (bus) {
            gst_object_unref(bus);
            bus = nullptr;
        }
        pipelineUsed = false;
        return released;
    }

    GstElement* webrtc()
    {
        std::lock_guard lock(pipelineMutex);
        return pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "src") : nullptr;
    }

    // ---- the endpoint's sessions

    // Negotiates on a pipeline of its own (the idle one of the start, else a fresh one), so the running session
    // plays on until the new offer is answered; only then does the new pipeline take its place.
    std::variant<whip::Answer, whip::SessionFailure> offer(const whip::Offer& offer, const std::string& sdp) override
    {
        GstElement* target = nullptr;
        bool fresh = false;
        {
            std::lock_guard lock(pipelineMutex);
            if (pipeline && !pipelineUsed) {
                target = GST_ELEMENT(gst_object_ref(pipeline));
                pipelineUsed = true;
            }
        }
        if (!target) {
            try {
                target = makePipeline();
            } catch (const std::exception& e) {
                return whip::SessionFailure{500, e.what()};
            }
            fresh = true;
            if (gst_element_set_state(target, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                discardPipeline(target);
                return whip::SessionFailure{500, "GStreamer pipeline failed to enter PLAYING"};
            }
        }
        std::variant<whip::Answer, whip::SessionFailure> result =
            whip::SessionFailure{500, "The WebRTC receiver element is missing."};
        if (GstElement* element = gst_bin_get_by_name(GST_BIN(target), "src")) {
            result = answer(element, offer, sdp);
            gst_object_unref(element);
        }
        if (std::holds_alternative<whip::SessionFailure>(result) || stopping) {
            if (fresh)
                discardPipeline(target);
            else
                gst_object_unref(target);
            if (stopping)
                return whip::SessionFailure{503, "The receiver stopped."};
            return result;
        }
        // The consent time-out runs from the answer; anything webrtcbin made meanwhile is watched from here on.
        if (auto liveness = livenessOf(target)) {
            watchNiceSources(target, liveness);
            liveness->heard();
        }
        GstElement* old = nullptr;
        GstBus* oldBus = nullptr;
        {
            // The session and its pipeline change at once: the end of the one replaced, running meanwhile on another
            // thread (a DELETE, its consent time-out), finds this one in place and leaves it.
            std::scoped_lock lock(sessionMutex, pipelineMutex);
            if (fresh) {
                old = pipeline;
                oldBus = bus;
                pipeline = target;
                bus = gst_element_get_bus(target);
                pipelineUsed = true;
            }
            session = std::get<whip::Answer>(result).session;
            sessionOffer = offer;
        }
        if (!fresh)
            gst_object_unref(target);
        if (old)
            releaseSessionPipeline(old);
        if (oldBus)
            gst_object_unref(oldBus);
        return result;
    }

    std::variant<whip::Answer, whip::SessionFailure> answer(GstElement* element, const whip::Offer& offer,
                                                            const std::string& offered)
    {
        // A peer's retransmission format that shares a payload type with another section is left out of the session:
        // taken, it would turn that section's media into retransmissions.
        const auto kept = whip::withoutCollidingRetransmission(offered);
        for (int pt : kept.dropped)
            notify(
                format("Offer's retransmission format %d shares its payload type with another section: left out", pt));
        const std::string& sdp = kept.sdp;
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new(&message);
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                         message) != GST_SDP_OK) {
            gst_sdp_message_free(message);
            return whip::SessionFailure{400, "The offer is not a valid SDP session description."};
        }
        // Receive-only transceivers that accept H.264 video and Opus audio only.
        for (const auto& media : offer.media) {
            std::string caps;
            int payload = -1;
            if (media.kind == "video" && !media.h264PayloadTypes.empty()) {
                payload = media.h264PayloadTypes.front();
                caps = "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=" +
                       std::to_string(payload);
            } else if (media.kind == "audio" && !media.opusPayloadTypes.empty()) {
                payload = media.opusPayloadTypes.front();
                caps = "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=" +
                       std::to_string(payload);
            }
            if (caps.empty())
                continue;
            GstCaps* preferred = gst_caps_from_string(caps.c_str());
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(element, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, preferred,
                                  &transceiver);
            gst_caps_unref(preferred);
            // A lost packet is asked for again where the publisher retransmits: a picture missing a slice stays
            // broken until the next keyframe.
            if (transceiver && media.takesNack(payload)) {
                g_object_set(transceiver, "do-nack", TRUE, nullptr);
                if (auto retransmitted = retransmittedOf(element)) {
                    std::lock_guard lock(retransmitted->mutex);
                    retransmitted->payloadTypes.push_back(payload);
                }
            }
            if (transceiver)
                gst_object_unref(transceiver);
        }
        const SteadyTime deadline = std::chrono::steady_clock::now() + options.negotiationTimeout;
        GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
        PromiseResult setRemote;
        g_signal_emit_by_name(element, "set-remote-description", remote, setRemote.promise);
        gst_webrtc_session_description_free(remote);
        waitFor(setRemote, deadline, stopping);
        if (!setRemote.error.empty())
            return whip::SessionFailure{400, "The offer was not accepted: " + setRemote.error};

        PromiseResult create;
        g_signal_emit_by_name(element, "create-answer", nullptr, create.promise);
        waitFor(create, deadline, stopping);
        GstWebRTCSessionDescription* local = nullptr;
        if (create.error.empty() && create.reply())
            gst_structure_get(create.reply(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local, nullptr);
        if (!local)
            return whip::SessionFailure{400, "The offer could not be answered: " +
                                                 (create.error.empty() ? "no answer" : create.error)};
        PromiseResult setLocal;
        g_signal_emit_by_name(element, "set-local-description", local, setLocal.promise);
        gst_webrtc_session_description_free(local);
        waitFor(setLocal, deadline, stopping);
        if (!setLocal.error.empty())
            return whip::SessionFailure{500, "The answer could not be applied: " + setLocal.error};

        // The answer carries its candidates, as the endpoint cannot trickle them later: it waits for gathering to
        // complete, woken by each change. Past the gathering time-out only a STUN server's candidates may be left out,
        // never the host's own, which a session on the same network needs; the negotiation's deadline bounds it all.
        // What webrtcbin holds is read without our lock: it may hold its own while it tells us of a change.
        const SteadyTime serversGiveUp =
            std::min(deadline, std::chrono::steady_clock::now() + options.iceGatheringTimeout);
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(gatheringMutex);
                seen = gatheringChanges;
            }
            if (stopping)
                break;
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(element, "ice-gathering-state", &state, nullptr);
            if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline ||
                (now >= serversGiveUp && localDescription(element).value_or("").find(" typ host") != std::string::npos))
                break;
            std::unique_lock lock(gatheringMutex);
            gatheringChanged.wait_until(lock, now < serversGiveUp ? serversGiveUp : deadline,
                                        [&] { return gatheringChanges != seen; });
        }
        auto answerSdp = localDescription(element);
        if (!answerSdp)
            return whip::SessionFailure{500, "The answer is missing."};
        return whip::Answer{newCredential(), std::move(*answerSdp)};
    }

    // The webrtcbin's local description as SDP text, with the candidates gathered so far.
    static std::optional<std::string> localDescription(GstElement* element)
    {
        GstWebRTCSessionDescription* described = nullptr;
        g_object_get(element, "local-description", &described, nullptr);
        if (!described)
            return std::nullopt;
        gchar* text = gst_sdp_message_as_text(described->sdp);
        std::string sdp = text ? text : "";
        g_free(text);
        gst_webrtc_session_description_free(described);
        return sdp;
    }

    std::optional<whip::Offer> runningOffer(const std::string& id) const override
    {
        std::lock_guard lock(sessionMutex);
        if (session.empty() || id != session)
            return std::nullopt;
        return sessionOffer;
    }

    std::optional<whip::Offer> currentOffer() const override
    {
        std::lock_guard lock(sessionMutex);
        if (session.empty())
            return std::nullopt;
        return sessionOffer;
    }

    void addCandidates(const std::vector<whip::TrickleCandidate>& candidates) override
    {
        GstElement* element = webrtc();
        if (!element)
            return;
        for (const auto& candidate : candidates)
            g_signal_emit_by_name(element, "add-ice-candidate", candidate.mlineIndex, candidate.candidate.c_str());
        gst_object_unref(element);
    }

    void report(const std::string& line) override
    {
        notify(line);
    }

    // Ends the session's media by putting a fresh pipeline in place. The fresh one is made first, without a lock, and
    // takes the place only if `id` is still the running session: an offer answered meanwhile keeps its own.
    void end(const std::string& id) override
    {
        endSession(id);
    }

    // True when `id` was the running session and has ended.
    bool endSession(const std::string& id)
    {
        {
            std::lock_guard lock(sessionMutex);
            if (id.empty() || id != session)
                return false;
        }
        GstElement* fresh = nullptr;
        std::string failure;
        try {
            fresh = makePipeline();
            if (gst_element_set_state(fresh, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                discardPipeline(fresh);
                fresh = nullptr;
                failure = "GStreamer pipeline failed to enter PLAYING";
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        GstElement* old = nullptr;
        GstBus* oldBus = nullptr;
        bool ended = false;
        {
            std::scoped_lock lock(sessionMutex, pipelineMutex);
            if (id == session) {
                // Without a fresh pipeline the session's is released all the same; the next offer makes one.
                session.clear();
                old = pipeline;
                oldBus = bus;
                pipeline = fresh;
                bus = fresh ? gst_element_get_bus(fresh) : nullptr;
                pipelineUsed = false;
                ended = true;
            }
        }
        if (!ended && fresh)
            discardPipeline(fresh);
        if (old)
            releaseSessionPipeline(old);
        if (oldBus)
            gst_object_unref(oldBus);
        if (ended && !failure.empty())
            notify(format("GStreamer error: %s", failure.c_str()));
        return ended;
    }
};

GStreamerWhipReceiver::GStreamerWhipReceiver(GStreamerWhipReceiverOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options)))
{
}

GStreamerWhipReceiver::~GStreamerWhipReceiver()
{
    stop();
}

std::uint16_t GStreamerWhipReceiver::start(const std::string& advertisedHost, std::int64_t port)
{
    stop();
    if (!initializeGStreamerOnce())
        throw GStreamerWhipReceiverError(GStreamerWhipReceiverError::pipelineNotCreated,
                                         "Unable to create GStreamer pipeline: " + gstreamerInitError);
    if (port < 0 || port > 65535)
        throw GStreamerWhipReceiverError(GStreamerWhipReceiverError::portUnavailable,
                                         format("WHIP port %lld is not a valid port", static_cast<long long>(port)));
    auto& d = *impl_;
    GstElement* made = d.makePipeline();
    auto endpoint = std::make_unique<whip::Endpoint>(d, d.access);
    std::uint16_t bound = 0;
    try {
        bound = endpoint->listen(static_cast<std::uint16_t>(port));
    } catch (const boost::system::system_error& e) {
        gst_object_unref(made);
        throw GStreamerWhipReceiverError(
            GStreamerWhipReceiverError::portUnavailable,
            format("Unable to listen for WHIP at 127.0.0.1:%lld: %s", static_cast<long long>(port), e.what()));
    }
    {
        std::lock_guard lock(d.pipelineMutex);
        d.pipeline = made;
        d.bus = gst_element_get_bus(made);
    }
    d.endpoint = std::move(endpoint);
    std::string host = advertisedHost.empty() ? "127.0.0.1" : advertisedHost;
    d.whipURL = format("http://%s:%ld/whip/endpoint", host.c_str(), static_cast<long>(bound));
    d.startBusPolling();
    if (gst_element_set_state(made, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        throw GStreamerWhipReceiverError(GStreamerWhipReceiverError::pipelineDidNotStart,
                                         "GStreamer pipeline failed to enter PLAYING");
    }
    d.notify("Listening at " + *d.whipURL);
    return bound;
}

void GStreamerWhipReceiver::stop()
{
    auto& d = *impl_;
    d.stopping = true; // a negotiation in progress gives up
    d.gatheringMoved();
    d.endpoint.reset(); // joins the endpoint's threads: no session work runs past here
    d.stopping = false;
    d.stopBusPolling();
    const bool released = d.releasePipeline();
    {
        std::lock_guard lock(d.sessionMutex);
        d.session.clear();
    }
    if (auto sink = d.currentSink())
        sink->clear();
    d.whipURL.reset();
    d.renderedFrameCount = 0;
    // The stream's buffers were freed with its pipeline, on threads that are gone now; hand their pages back rather
    // than keep them for a next stream.
    if (released)
        malloc_trim(0);
    d.notify("Receiver stopped");
}

void GStreamerWhipReceiver::setAccess(StreamAccess access)
{
    impl_->access = std::move(access);
}

std::optional<std::string> GStreamerWhipReceiver::whipURL() const
{
    return impl_->whipURL;
}

std::uint64_t GStreamerWhipReceiver::renderedFrameCount() const
{
    return impl_->renderedFrameCount;
}

void GStreamerWhipReceiver::setFrameSink(std::shared_ptr<WhipFrameSink> sink)
{
    std::lock_guard lock(impl_->sinkMutex);
    impl_->sink = std::move(sink);
}

} // namespace vorlen::example
