#include "StandInGateway.hpp"
#include "WhipTestPublisher.hpp"
#include "app/servers/ServerTestSupport.hpp"

#include "servers/WhipHeaderProxy.hpp"
#include "whip/GStreamerWhipReceiver.hpp"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace vorlen::example {
namespace {

using test::httpRequest;
using test::WhipTestPublisher;

struct RecordingSink : WhipFrameSink {
    mutable std::mutex mutex;
    std::vector<WhipVideoFrame> frames; // the first few, with their pixels
    std::size_t shown = 0;
    std::size_t clears = 0;
    void showFrame(WhipVideoFrame frame) override
    {
        std::lock_guard lock(mutex);
        if (frames.size() < 3)
            frames.push_back(std::move(frame));
        ++shown;
    }
    void clear() override
    {
        std::lock_guard lock(mutex);
        ++clears;
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex);
        return shown;
    }
};

// Status lines as the receiver reports them, from any of its threads.
struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> snapshot() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Index of the first line equal to `line` at or after `from`, or -1.
    long find(const std::string& line, std::size_t from = 0) const
    {
        auto all = snapshot();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i] == line)
                return static_cast<long>(i);
        return -1;
    }
    std::size_t size() const { return snapshot().size(); }
    // Every line, one a line, for a failure's message.
    std::string joined() const
    {
        std::string all;
        for (const auto& line : snapshot())
            all += line + "\n";
        return all;
    }
    // The first line that begins with `prefix`, or none.
    std::optional<std::string> withPrefix(const std::string& prefix) const
    {
        for (const auto& line : snapshot())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return std::nullopt;
    }
};

// The addresses at which this process listens on TCP `port`, read from the kernel's socket tables. A connection to
// the machine's address proves nothing: another program may listen there on the same port number, as each ICE agent's
// TCP candidates do at every interface's own address.
std::vector<std::string> ownListeningAddresses(std::uint16_t port)
{
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const bool six : {false, true}) {
        std::ifstream table(six ? "/proc/self/net/tcp6" : "/proc/self/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.find(':');
            if (state != "0A" || !inodes.contains(inode) || colon == std::string::npos ||
                std::stoul(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            // The address as the kernel holds it, in 32-bit words printed in hexadecimal.
            unsigned char bytes[16] = {};
            for (std::size_t word = 0; word * 8 < colon && word < 4; ++word) {
                const auto value = static_cast<std::uint32_t>(std::stoul(local.substr(word * 8, 8), nullptr, 16));
                std::memcpy(bytes + word * 4, &value, 4);
            }
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(six ? AF_INET6 : AF_INET, bytes, text, sizeof text);
            found.push_back(text);
        }
    }
    return found;
}

// Whether an rtpmap line of `sdp` names `codec`; random ICE credentials may hold the same letters elsewhere.
bool namesCodec(const std::string& sdp, const std::string& codec)
{
    std::istringstream in(sdp);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("a=rtpmap:", 0) == 0 && line.find(" " + codec + "/") != std::string::npos)
            return true;
    return false;
}

template <class Condition> bool within(std::chrono::seconds limit, Condition condition)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class GStreamerWhipReceiverTest : public ::testing::Test {
protected:
    GStreamerWhipReceiverTest()
    {
        receiver.onStateChanged = [this](const std::string& line) { lines.add(line); };
        receiver.onFrameRendered = [this] { ++frameCallbacks; };
        receiver.setFrameSink(sink);
        receiver.setAccess(access);
    }
    ~GStreamerWhipReceiverTest() override { proxy.stop(); }

    Lines lines;
    std::atomic<int> frameCallbacks{0};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // What the app gives receiver and proxy alike for one stream.
    const StreamAccess access = StreamAccess::fresh();
    const std::string endpointWithCredential = "/whip/endpoint?token=" + access.credential;
    GStreamerWhipReceiver receiver;
    WhipHeaderProxy proxy{WhipHeaderProxyOptions{.log = [](const std::string&) {}}};
};

TEST_F(GStreamerWhipReceiverTest, PublisherThroughTheProxyReachesTheSinkAsSmallBgraFrames)
{
    auto backend = receiver.start("", 0);
    ASSERT_NE(backend, 0);
    EXPECT_EQ(receiver.whipURL(), "http://127.0.0.1:" + std::to_string(backend) + "/whip/endpoint");
    auto publicPort = proxy.start(0, backend, access);
    EXPECT_EQ(lines.find("Receiver stopped"), 0);
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return lines.find("Pipeline PAUSED -> PLAYING") >= 0; }));
    EXPECT_GE(lines.find("Listening at http://127.0.0.1:" + std::to_string(backend) + "/whip/endpoint"), 0);
    EXPECT_GE(lines.find("Pipeline NULL -> READY"), 0);

    {
        WhipTestPublisher publisher;
        auto reply = publisher.publish(publicPort, proxy.endpointPath());
        ASSERT_EQ(reply.status, 201) << reply.body;
        EXPECT_EQ(reply.location.rfind("/whip/endpoint/", 0), 0u) << reply.location;
        EXPECT_NE(reply.location.find("?token=" + proxy.credential()), std::string::npos) << reply.location;
        EXPECT_NE(reply.body.find("H264/90000"), std::string::npos);
        EXPECT_FALSE(namesCodec(reply.body, "VP8")) << reply.body;
        EXPECT_NE(reply.body.find("a=candidate:"), std::string::npos);
        EXPECT_NE(reply.body.find(" 127.0.0.1 "), std::string::npos) << "no loopback host candidate";

        ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return lines.find("Rendered 30 frames (480x270)") >= 0; }))
            << "frames shown: " << sink->count() << "\n"
            << lines.joined() << "the answer:\n"
            << reply.body;
        EXPECT_GE(lines.find("Rendered 1 frames (480x270)"), 0);
        EXPECT_LT(lines.find("Rendered 31 frames (480x270)"), 0);
        {
            std::lock_guard lock(sink->mutex);
            ASSERT_FALSE(sink->frames.empty());
            for (const auto& frame : sink->frames) {
                EXPECT_EQ(frame.width, 480);
                EXPECT_EQ(frame.height, 270);
                EXPECT_GE(frame.stride, 480 * 4);
                EXPECT_EQ(frame.bgra.size(), static_cast<std::size_t>(frame.stride) * 270);
            }
        }
        EXPECT_GE(frameCallbacks.load(), 30);
        EXPECT_EQ(receiver.renderedFrameCount(), sink->count());

        auto trickle = httpRequest(publicPort, "PATCH", publisher.location(), "application/trickle-ice-sdpfrag",
                                   "a=mid:video0\r\na=end-of-candidates\r\n");
        EXPECT_EQ(trickle.status, 204) << trickle.body;
        EXPECT_EQ(httpRequest(publicPort, "DELETE", publisher.location(), "", "").status, 200);
        EXPECT_EQ(httpRequest(publicPort, "DELETE", publisher.location(), "", "").status, 404);
    }

    // A restart counts from 1 again.
    receiver.stop();
    EXPECT_EQ(receiver.renderedFrameCount(), 0u);
    EXPECT_FALSE(receiver.whipURL());
    auto restartedAt = lines.size();
    backend = receiver.start("127.0.0.1", 0);
    proxy.start(publicPort, backend, access);
    WhipTestPublisher again;
    auto republished = again.publish(publicPort, proxy.endpointPath());
    ASSERT_EQ(republished.status, 201) << republished.body;
    ASSERT_TRUE(
        within(std::chrono::seconds(30), [&] { return lines.find("Rendered 1 frames (480x270)", restartedAt) >= 0; }))
        << lines.joined() << "the answer:\n"
        << republished.body;
}

// An offer without its DTLS fingerprints is well-formed SDP that webrtcbin itself refuses.
std::string withoutFingerprints(const std::string& sdp)
{
    std::string out;
    std::size_t at = 0;
    while (at < sdp.size()) {
        auto end = sdp.find('\n', at);
        end = end == std::string::npos ? sdp.size() : end + 1;
        if (sdp.compare(at, 14, "a=fingerprint:") != 0)
            out += sdp.substr(at, end - at);
        at = end;
    }
    return out;
}

TEST_F(GStreamerWhipReceiverTest, StrangersAndRefusedOffersLeaveTheRunningSessionPlaying)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    WhipTestPublisher glasses;
    auto published = glasses.publish(publicPort, proxy.endpointPath());
    ASSERT_EQ(published.status, 201) << published.body;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > 0; }));

    WhipTestPublisher stranger;
    const std::string offer = stranger.offer();
    EXPECT_EQ(test::httpRequest(publicPort, "POST", "/whip/endpoint", "application/sdp", offer).status, 401);
    auto resource = published.location.substr(0, published.location.find('?'));
    EXPECT_EQ(httpRequest(publicPort, "DELETE", resource, "", "").status, 401);

    auto refused = stranger.publishOffer(publicPort, proxy.endpointPath(), withoutFingerprints(offer));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body.rfind("The offer was not accepted: ", 0), 0u) << refused.body;

    // The glasses' session plays on: frames keep coming and its resource still answers.
    auto shown = sink->count();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 30; }))
        << "frames shown: " << sink->count();
    EXPECT_EQ(httpRequest(publicPort, "PATCH", published.location, "application/trickle-ice-sdpfrag",
                          "a=mid:video0\r\na=end-of-candidates\r\n")
                  .status,
              204);
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
}

// The stream's credential travels in the clear: someone on the Wi-Fi who read it, from an address of their own, neither
// puts their offer in place of the glasses' session (RFC 9110 section 15.5.10: 409) nor changes or ends it (section
// 15.5.4: 403). The glasses' session plays on until the glasses end it; then the other address may publish.
TEST_F(GStreamerWhipReceiverTest, AnotherAddressWithTheCredentialNeitherReplacesNorEndsTheRunningSession)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    WhipTestPublisher glasses;
    auto published = glasses.publish(publicPort, proxy.endpointPath());
    ASSERT_EQ(published.status, 201) << published.body;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > 0; }));

    auto fromElsewhere = [&](const std::string& method, const std::string& target, const std::string& type,
                             const std::string& body) {
        vorlen::test::RawSocketClient client(publicPort, "127.0.0.2");
        client.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return test::parseResponse(client.readUntilClosed(std::chrono::seconds(30)));
    };
    WhipTestPublisher other;
    const std::string offer = other.offer();
    EXPECT_EQ(fromElsewhere("POST", proxy.endpointPath(), "application/sdp", offer).status, 409);
    EXPECT_EQ(fromElsewhere("PATCH", published.location, "application/trickle-ice-sdpfrag",
                            "a=mid:video0\r\na=end-of-candidates\r\n")
                  .status,
              403);
    EXPECT_EQ(fromElsewhere("DELETE", published.location, "", "").status, 403);

    auto shown = sink->count();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 30; }))
        << "frames shown: " << sink->count();
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);

    const auto taken = fromElsewhere("POST", proxy.endpointPath(), "application/sdp", offer);
    ASSERT_EQ(taken.status, 201) << taken.body;
    EXPECT_EQ(httpRequest(publicPort, "DELETE", taken.header("Location"), "", "").status, 403);
    EXPECT_EQ(fromElsewhere("DELETE", taken.header("Location"), "", "").status, 200);
}

TEST_F(GStreamerWhipReceiverTest, BadOffersAreRefusedAndATakenPortIsReportedAsSuch)
{
    auto backend = receiver.start("127.0.0.1", 0);
    const std::string audioOnly = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                  "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n";
    struct Case {
        std::string body;
        int status;
        std::string text;
    } cases[] = {
        {audioOnly, 400, "The offer has no H.264 video."},
        {"hello", 400, "The offer is not a valid SDP session description."},
        {"v=0\r\n" + std::string(70 * 1024, 'a'), 413, "The request body is larger than 64 KiB."},
    };
    for (const auto& c : cases) {
        auto reply = httpRequest(backend, "POST", endpointWithCredential, "application/sdp", c.body);
        EXPECT_EQ(reply.status, c.status) << c.text;
        EXPECT_EQ(reply.body, c.text);
    }
    // Only the proxy faces the network: the WHIP endpoint listens at the loopback address alone, not at the machine's
    // own address nor at every address.
    EXPECT_EQ(ownListeningAddresses(backend), std::vector<std::string>{"127.0.0.1"});
    // Still serving after the refusals: a real offer is answered.
    WhipTestPublisher publisher;
    EXPECT_EQ(publisher.publish(backend, endpointWithCredential).status, 201);

    GStreamerWhipReceiver second;
    try {
        second.start("127.0.0.1", backend);
        FAIL() << "a second receiver bound a taken port";
    } catch (const GStreamerWhipReceiverError& error) {
        EXPECT_EQ(error.code(), GStreamerWhipReceiverError::portUnavailable);
        EXPECT_NE(std::string(error.what()).find(std::to_string(backend)), std::string::npos) << error.what();
    }
}

// What each webrtcbin's ICE agent was set to when it gathered a candidate, seen through GStreamer's tracing hooks:
// the webrtcbin's name, the agent's "upnp" property, and the agent's number in the order they were made.
struct GatheringAgent {
    std::string webrtcbin;
    bool upnp = true;
    int agent = 0;
};
std::mutex gatheringMutex;
std::vector<GatheringAgent> gatheringAgents;
std::atomic<int> agentsMade{0};

struct AgentTracer {
    GstTracer parent;
};
struct AgentTracerClass {
    GstTracerClass parent;
};

struct AgentOwner {
    GWeakRef webrtcbin;
    int agent = 0;
};

void onCandidateGathered(GObject* agent, gpointer, gpointer)
{
    auto* owner = static_cast<AgentOwner*>(g_object_get_data(agent, "vorlen-test-owner"));
    std::string name;
    if (GstElement* webrtcbin = owner ? GST_ELEMENT(g_weak_ref_get(&owner->webrtcbin)) : nullptr) {
        gchar* text = gst_object_get_name(GST_OBJECT(webrtcbin));
        name = text ? text : "";
        g_free(text);
        gst_object_unref(webrtcbin);
    }
    gboolean upnp = TRUE;
    g_object_get(agent, "upnp", &upnp, nullptr);
    std::lock_guard lock(gatheringMutex);
    gatheringAgents.push_back({name, upnp != FALSE, owner ? owner->agent : 0});
}

void onElementNew(GObject*, GstClockTime, GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "webrtcbin") != 0)
        return;
    GObject* ice = nullptr;
    g_object_get(element, "ice-agent", &ice, nullptr);
    GObject* agent = nullptr;
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (ice)
        g_object_unref(ice);
    if (!agent)
        return;
    auto* owner = new AgentOwner;
    g_weak_ref_init(&owner->webrtcbin, element);
    owner->agent = ++agentsMade;
    g_object_set_data_full(agent, "vorlen-test-owner", owner, [](gpointer data) {
        auto* held = static_cast<AgentOwner*>(data);
        g_weak_ref_clear(&held->webrtcbin);
        delete held;
    });
    g_signal_connect(agent, "new-candidate-full", G_CALLBACK(&onCandidateGathered), nullptr);
    g_object_unref(agent);
}

// Calls `hook` for every element made from here on, through a tracer of its own named `tracerName`; the media
// library starts here if it has not yet.
bool hookElementMaking(const char* tracerName, GCallback hook)
{
    gst_init(nullptr, nullptr);
    const GType type = g_type_register_static_simple(GST_TYPE_TRACER, tracerName, sizeof(AgentTracerClass), nullptr,
                                                     sizeof(AgentTracer), nullptr, GTypeFlags(0));
    auto* tracer = GST_TRACER(g_object_ref_sink(g_object_new(type, nullptr)));
    gst_tracing_register_hook(tracer, "element-new", hook);
    return true;
}

// Registers the hook once for the process.
void watchIceAgents()
{
    static const bool registered = hookElementMaking("VorlenTestAgentTracer", G_CALLBACK(&onElementNew));
    (void)registered;
}

// A receiver for glasses on the same network opens nothing on the router: no session's ICE agent searches for an
// Internet gateway (SSDP M-SEARCH to 239.255.255.250:1900) or asks one (UPnP IGD AddPortMapping, lease 0) to forward
// ports from the Internet to the phone. Two sessions: the start's pipeline and the fresh one of a replacing offer.
TEST_F(GStreamerWhipReceiverTest, NoSessionAsksAGatewayToForwardPortsFromTheInternet)
{
    watchIceAgents();
    test::StandInGateway gateway;
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    for (int session = 0; session < 2; ++session) {
        WhipTestPublisher glasses;
        auto published = glasses.publish(publicPort, proxy.endpointPath());
        ASSERT_EQ(published.status, 201) << published.body;
        auto shown = sink->count();
        ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 30; }))
            << "frames shown: " << sink->count();
    }
    std::set<int> receiverAgents;
    {
        std::lock_guard lock(gatheringMutex);
        for (const auto& gathering : gatheringAgents) {
            if (gathering.webrtcbin != "src")
                continue;
            receiverAgents.insert(gathering.agent);
            EXPECT_FALSE(gathering.upnp) << "agent " << gathering.agent << " gathered with UPnP on";
        }
    }
    EXPECT_GE(receiverAgents.size(), 2u);
    EXPECT_TRUE(gateway.listening()) << "the stand-in gateway could not listen on 239.255.255.250:1900";
    for (const auto& search : gateway.searches())
        ADD_FAILURE() << "the gateway heard " << search;
    for (const auto& request : gateway.requests())
        ADD_FAILURE() << "the gateway was asked " << request;
}

// The receiver's ports of the candidates in an answer: "udp" ones and "tcp" passive ones, which listen.
std::vector<test::OwnSocket> candidateSockets(const std::string& answer)
{
    std::vector<test::OwnSocket> sockets;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("a=candidate:", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string foundation, component, transport, priority, address, port;
        fields >> foundation >> component >> transport >> priority >> address >> port;
        const bool udp = g_ascii_strcasecmp(transport.c_str(), "udp") == 0;
        if (!udp && line.find("tcptype passive") == std::string::npos)
            continue;
        sockets.push_back({udp ? "udp" : "tcp", static_cast<std::uint16_t>(std::stoul(port))});
    }
    return sockets;
}

bool anyHeld(const std::vector<test::OwnSocket>& wanted)
{
    auto held = test::ownSockets();
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const auto& socket) { return std::find(held.begin(), held.end(), socket) != held.end(); });
}

// RFC 7675 section 5.1 and RFC 9725 section 4.2: a publisher that goes silent without a DELETE has lost consent
// once nothing has come from it for the consent time-out (30 s by default, short here); its session ends, its
// sockets close and its Location answers 404. A publisher that keeps sending outlives the time-out.
TEST_F(GStreamerWhipReceiverTest, ASessionWhosePublisherFellSilentEndsAfterTheConsentTimeOut)
{
    GStreamerWhipReceiver quick(
        GStreamerWhipReceiverOptions{.stunServer = {}, .consentTimeout = std::chrono::seconds(5)});
    quick.onStateChanged = [this](const std::string& line) { lines.add(line); };
    quick.setFrameSink(sink);
    quick.setAccess(access);
    auto backend = quick.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    const std::string fragment = "a=mid:video0\r\na=end-of-candidates\r\n";
    std::string location;
    std::vector<test::OwnSocket> sockets;
    {
        WhipTestPublisher glasses;
        auto published = glasses.publish(publicPort, proxy.endpointPath());
        ASSERT_EQ(published.status, 201) << published.body;
        location = published.location;
        sockets = candidateSockets(published.body);
        ASSERT_FALSE(sockets.empty()) << published.body;
        EXPECT_TRUE(anyHeld(sockets)) << "the session's sockets are not seen";
        // Past the time-out while the stream flows (200 frames at 30 a second): the session lives on.
        auto shown = sink->count();
        ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return sink->count() > shown + 200; }))
            << "frames shown: " << sink->count();
        EXPECT_FALSE(lines.withPrefix("WHIP session ended: ")) << *lines.withPrefix("WHIP session ended: ");
        EXPECT_EQ(httpRequest(publicPort, "PATCH", location, "application/trickle-ice-sdpfrag", fragment).status, 204);
    } // the glasses go away without a DELETE

    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return lines.withPrefix("WHIP session ended: ").has_value(); }));
    EXPECT_EQ(
        lines.withPrefix("WHIP session ended: ")->rfind("WHIP session ended: nothing heard from the publisher for ", 0),
        0u);
    EXPECT_EQ(httpRequest(publicPort, "PATCH", location, "application/trickle-ice-sdpfrag", fragment).status, 404);
    EXPECT_EQ(httpRequest(publicPort, "DELETE", location, "", "").status, 404);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !anyHeld(sockets); }))
        << "the session's sockets stay open";

    // The receiver serves on: the next publisher is answered.
    WhipTestPublisher next;
    EXPECT_EQ(next.publish(publicPort, proxy.endpointPath()).status, 201);
    quick.stop();
}

// RFC 9725 sections 4.2 and 4.3: an offer not typed application/sdp gets 415, at the proxy and at the receiver's own
// endpoint, and does not replace the running session; a PATCH with new ICE credentials is an ICE restart, which
// gets 422, never 204, and leaves the session's ICE as it was. The 201 names the session's entity tag.
TEST_F(GStreamerWhipReceiverTest, WronglyTypedOffersAndIceRestartsLeaveTheRunningSessionPlaying)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    WhipTestPublisher glasses;
    const std::string offer = glasses.offer();
    auto published = glasses.publishOffer(publicPort, proxy.endpointPath(), offer);
    ASSERT_EQ(published.status, 201) << published.body;
    EXPECT_EQ(published.etag.size(), 34u) << "a strong entity tag: " << published.etag;
    EXPECT_EQ(published.etag.front(), '"');
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > 0; }));

    WhipTestPublisher stranger;
    const std::string otherOffer = stranger.offer();
    for (const char* type :
         {"text/plain", "application/json", "", "multipart/form-data; boundary=x", "application/sdpx"}) {
        EXPECT_EQ(httpRequest(publicPort, "POST", proxy.endpointPath(), type, otherOffer).status, 415) << type;
        EXPECT_EQ(httpRequest(backend, "POST", endpointWithCredential, type, otherOffer).status, 415) << type;
    }

    // The offer's own ICE credentials: candidates of its ICE session. Others: a restart.
    auto credential = [&](const std::string& name) {
        auto at = offer.find("a=" + name + ":");
        return offer.substr(at, offer.find_first_of("\r\n", at) - at) + "\r\n";
    };
    const std::string sameIce =
        "a=mid:video0\r\n" + credential("ice-ufrag") + credential("ice-pwd") + "a=end-of-candidates\r\n";
    const std::string restart =
        "a=mid:video0\r\na=ice-ufrag:ysXw\r\na=ice-pwd:vw5LmwG4y/e6dPP/zAP9Gp5k\r\na=end-of-candidates\r\n";
    auto restarted = httpRequest(publicPort, "PATCH", published.location, "application/trickle-ice-sdpfrag", restart);
    EXPECT_EQ(restarted.status, 422) << restarted.body;
    EXPECT_EQ(httpRequest(publicPort, "PATCH", published.location, "text/plain", sameIce).status, 415);

    // The glasses' session plays on and its resource still answers.
    auto shown = sink->count();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 30; }))
        << "frames shown: " << sink->count();
    EXPECT_EQ(httpRequest(publicPort, "PATCH", published.location, "application/trickle-ice-sdpfrag", sameIce).status,
              204);
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
}

// Holds the making of a webrtcbin on one chosen thread until released, through GStreamer's tracing hooks: the
// receiver's poll thread (the one that tells of pipeline state changes), once the publisher is silent, is held while
// it makes the silent session's replacement pipeline.
struct HeldMaking {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::thread::id> thread;
    bool holding = false;
    bool released = false;
};
HeldMaking heldMaking;

void onWebrtcbinMade(GObject*, GstClockTime, GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "webrtcbin") != 0)
        return;
    std::unique_lock lock(heldMaking.mutex);
    if (heldMaking.thread != std::this_thread::get_id())
        return;
    heldMaking.holding = true;
    heldMaking.changed.notify_all();
    heldMaking.changed.wait_for(lock, std::chrono::seconds(60), [] { return heldMaking.released; });
}

void holdWebrtcbinMaking()
{
    static const bool registered = hookElementMaking("VorlenTestHoldingTracer", G_CALLBACK(&onWebrtcbinMade));
    (void)registered;
}

// The silent session's end and the offer that replaces it overlap: the new session, answered while the old one is
// being taken down, plays on and keeps its resource; only the silent one ends.
TEST_F(GStreamerWhipReceiverTest, ASilentSessionsEndLeavesTheOfferAnsweredMeanwhilePlaying)
{
    holdWebrtcbinMaking();
    GStreamerWhipReceiverOptions options;
    options.consentTimeout = std::chrono::seconds(2);
    std::optional<std::thread::id> pollThread; // outlives the receiver, whose last lines may still set it
    GStreamerWhipReceiver quick(options);
    quick.onStateChanged = [this, &pollThread](const std::string& line) {
        if (line.rfind("Pipeline ", 0) == 0) {
            std::lock_guard lock(heldMaking.mutex);
            pollThread = std::this_thread::get_id();
        }
        lines.add(line);
    };
    quick.setFrameSink(sink);
    quick.setAccess(access);
    auto backend = quick.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    struct Release {
        ~Release()
        {
            std::lock_guard lock(heldMaking.mutex);
            heldMaking.released = true;
            heldMaking.changed.notify_all();
        }
    } release;
    {
        WhipTestPublisher silent;
        ASSERT_EQ(silent.publish(publicPort, proxy.endpointPath()).status, 201);
        ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > 0; }));
    } // gone without a DELETE
    {
        std::unique_lock lock(heldMaking.mutex);
        ASSERT_TRUE(pollThread.has_value());
        heldMaking.thread = pollThread;
        ASSERT_TRUE(heldMaking.changed.wait_for(lock, std::chrono::seconds(30), [] { return heldMaking.holding; }))
            << "the silent session did not end";
    }
    WhipTestPublisher glasses;
    auto published = glasses.publish(publicPort, proxy.endpointPath());
    ASSERT_EQ(published.status, 201) << published.body;
    const auto answered = lines.size();
    {
        std::lock_guard lock(heldMaking.mutex);
        heldMaking.released = true;
        heldMaking.changed.notify_all();
    }
    // Past the replacement of the silent session, and past the new one's own consent time-out while it flows.
    auto shown = sink->count();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 90; }))
        << "frames shown: " << sink->count();
    const std::string fragment = "a=mid:video0\r\na=end-of-candidates\r\n";
    EXPECT_EQ(httpRequest(publicPort, "PATCH", published.location, "application/trickle-ice-sdpfrag", fragment).status,
              204);
    auto said = lines.snapshot();
    EXPECT_TRUE(std::none_of(said.begin() + static_cast<std::ptrdiff_t>(answered), said.end(), [](const auto& line) {
        return line.rfind("WHIP session ended: ", 0) == 0;
    })) << "the new session was ended";
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
    quick.stop();
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Sessions replaced one after another, each publisher gone without a DELETE, leave nothing open: every replaced
// session's sockets close, and once the last is deleted the process holds as many descriptors as after the first.
TEST_F(GStreamerWhipReceiverTest, SessionsReplacedOneAfterAnotherLeaveNoSocketsOrDescriptorsBehind)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    std::vector<test::OwnSocket> sockets;
    auto session = [&](bool deleted) {
        WhipTestPublisher glasses;
        auto published = glasses.publish(publicPort, proxy.endpointPath());
        ASSERT_EQ(published.status, 201) << published.body;
        auto own = candidateSockets(published.body);
        sockets.insert(sockets.end(), own.begin(), own.end());
        auto shown = sink->count();
        ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown + 5; }));
        if (deleted) {
            ASSERT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
        }
    };
    // The first session leaves what the process keeps for good (the registry, threads' wake-ups).
    session(true);
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return !anyHeld(sockets); }));
    const auto idle = openDescriptors();
    for (int round = 0; round < 5; ++round)
        session(round == 4);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !anyHeld(sockets); })) << "a session's sockets stay open";
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return openDescriptors() <= idle; }))
        << openDescriptors() << " descriptors open, " << idle << " after the first session";
}

// The lines of the answer's section of `kind`, its media line first.
std::vector<std::string> sectionLines(const std::string& sdp, const std::string& kind)
{
    std::vector<std::string> out;
    bool inside = false;
    std::istringstream in(sdp);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("m=", 0) == 0)
            inside = line.rfind("m=" + kind + " ", 0) == 0;
        if (inside)
            out.push_back(line);
    }
    return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The RFC 4588 retransmission format of the answer's video for H.264 payload type 96: "a=rtpmap:<pt> rtx/90000" with
// "a=fmtp:<pt> apt=96", listed on the media line.
bool answersRtxFor96(const std::vector<std::string>& video)
{
    for (const auto& line : video) {
        if (line.rfind("a=fmtp:", 0) != 0 || !line.ends_with(" apt=96"))
            continue;
        const std::string pt = line.substr(7, line.find(' ') - 7);
        if (hasLine(video, "a=rtpmap:" + pt + " rtx/90000") && !video.empty() &&
            (" " + video.front() + " ").find(" " + pt + " ") != std::string::npos)
            return true;
    }
    return false;
}

// Lost packets are asked for again (RFC 4585 generic NACK) and come back in RTX (RFC 4588) only where the
// publisher offered both; keyframe requests go either way.
TEST_F(GStreamerWhipReceiverTest, TheAnswerTakesRetransmissionWhereTheOfferHasIt)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        WhipTestPublisher glasses(WhipTestPublisherOptions{.retransmits = offered});
        const std::string offer = glasses.offer();
        ASSERT_EQ(hasLine(sectionLines(offer, "video"), "a=rtcp-fb:96 nack"), offered) << offer;
        auto published = glasses.publishOffer(publicPort, proxy.endpointPath(), offer);
        ASSERT_EQ(published.status, 201) << published.body;
        const auto video = sectionLines(published.body, "video");
        EXPECT_EQ(hasLine(video, "a=rtcp-fb:96 nack"), offered) << published.body;
        EXPECT_EQ(answersRtxFor96(video), offered) << published.body;
        EXPECT_TRUE(hasLine(video, "a=rtcp-fb:96 nack pli")) << published.body;
        const auto shown = sink->count();
        EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown; }));
        EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
    }
}

// The glasses offer their streams with SSRCs and a retransmission format of its own payload type; under loss, the
// receiver asks for the video's lost packets (RFC 4585 generic NACK) in a session that bundles audio with it, and the
// publisher sends them again (RFC 4588).
TEST_F(GStreamerWhipReceiverTest, LostVideoPacketsOfABundledSessionAreAskedForAndSentAgain)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    WhipTestPublisher glasses(WhipTestPublisherOptions{.retransmits = true, .lossRate = 0.05});
    const std::string offer = glasses.offer();
    const auto video = sectionLines(offer, "video");
    const auto audio = sectionLines(offer, "audio");
    ASSERT_FALSE(video.empty() || audio.empty()) << offer;
    EXPECT_TRUE(std::any_of(video.begin(), video.end(), [](const auto& l) { return l.rfind("a=ssrc:", 0) == 0; }))
        << offer;
    for (const auto& line : video)
        if (line.rfind("a=fmtp:", 0) == 0 && line.ends_with(" apt=96")) {
            const std::string pt = line.substr(7, line.find(' ') - 7);
            EXPECT_EQ((" " + audio.front() + " ").find(" " + pt + " "), std::string::npos)
                << "retransmission shares the audio's payload type\n"
                << offer;
        }
    auto published = glasses.publishOffer(publicPort, proxy.endpointPath(), offer);
    ASSERT_EQ(published.status, 201) << published.body;
    EXPECT_TRUE(within(std::chrono::seconds(30),
                       [&] {
                           const auto done = glasses.retransmissions();
                           return done.requested > 0 && done.sent > 0;
                       }))
        << "requested " << glasses.retransmissions().requested << ", sent " << glasses.retransmissions().sent;
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
}

// A peer whose offer gives retransmission the payload type of its own audio: the retransmission is left out of the
// session, said once, and the video plays without it.
TEST_F(GStreamerWhipReceiverTest, RetransmissionOnTheAudiosPayloadTypeIsLeftOutAndTheVideoPlays)
{
    auto backend = receiver.start("127.0.0.1", 0);
    auto publicPort = proxy.start(0, backend, access);
    WhipTestPublisher glasses(WhipTestPublisherOptions{.retransmits = true});
    std::string offer = glasses.offer();
    const auto video = sectionLines(offer, "video");
    const auto audio = sectionLines(offer, "audio");
    ASSERT_FALSE(video.empty() || audio.empty()) << offer;
    std::string rtx;
    for (const auto& line : video)
        if (line.rfind("a=fmtp:", 0) == 0 && line.ends_with(" apt=96"))
            rtx = line.substr(7, line.find(' ') - 7);
    const std::string opus = audio.front().substr(audio.front().rfind(' ') + 1);
    ASSERT_FALSE(rtx.empty()) << offer;
    // The video section's media line, "a=rtpmap:" and "a=fmtp:" of the retransmission on the audio's payload type.
    for (const auto& [from, to] :
         {std::pair{" " + rtx + "\r\n", " " + opus + "\r\n"}, std::pair{" " + rtx + " ", " " + opus + " "},
          std::pair{"a=rtpmap:" + rtx + " ", "a=rtpmap:" + opus + " "},
          std::pair{"a=fmtp:" + rtx + " ", "a=fmtp:" + opus + " "}}) {
        const auto start = offer.find("m=video"), end = offer.find("m=audio", start);
        const auto last = end == std::string::npos ? offer.size() : end;
        for (auto at = offer.find(from, start); at != std::string::npos && at < last; at = offer.find(from, at + 1))
            offer.replace(at, from.size(), to);
    }
    ASSERT_TRUE(hasLine(sectionLines(offer, "video"), "a=rtpmap:" + opus + " rtx/90000")) << offer;
    auto published = glasses.publishOffer(publicPort, proxy.endpointPath(), offer);
    ASSERT_EQ(published.status, 201) << published.body;
    EXPECT_FALSE(answersRtxFor96(sectionLines(published.body, "video"))) << published.body;
    EXPECT_GE(
        lines.find("Offer's retransmission format " + opus + " shares its payload type with another section: left out"),
        0);
    const auto shown = sink->count();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return sink->count() > shown; }));
    EXPECT_EQ(httpRequest(publicPort, "DELETE", published.location, "", "").status, 200);
}

} // namespace
} // namespace vorlen::example
