/*
 * Plays a firmware update from the glasses' side as a chain of callbacks: "ota_start" opens a
 * session, takeManifest picks the image, checkImage verifies it, and install reports progress and
 * then restarts the peer. The stages share one Update through copies of Context, and a stage that
 * wakes up late first checks that its session still counts. Reports made after the opening answers
 * go through tell(), which keeps the latest one for "ota_query_status" and closes the session on
 * "failed" or "complete".
 */
#include "vorlen/sim/peers/live/LivePeerFirmware.hpp"

#include "vorlen/internal/OtaManifest.hpp"
#include "vorlen/internal/OtaManifestChecker.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/sim/peers/live/LiveFirmwareHost.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlen::peers {

using nlohmann::json;
using Reply = LiveChannelPeer::Reply;
using Outcome = std::variant<http::Response, http::HttpError>;

namespace {

constexpr std::size_t maxManifestBytes = 1024 * 1024;
// Gap between install reports: 0, 25, 50 and 75 percent go out a second apart, and "complete"
// follows about four seconds after the first.
constexpr auto installStep = std::chrono::seconds(1);
constexpr auto answersOut = std::chrono::milliseconds(200);
// The system goes down once the "complete" report is out, and is away this long before it is back on its new image.
constexpr auto goingDown = std::chrono::seconds(1);
constexpr auto systemRestart = std::chrono::seconds(5);

// State of the current or last session, which outlives single callbacks. The counter grows with
// each accepted start, so a sid is not reused while this object lives; until the first start, a
// status query gets "idle".
struct Update {
    std::int64_t sessions = 0;
    std::string sid;
    bool running = false;
    json latest = {{"type", "ota_status"}, {"status", "idle"}};
};

// Copied into each timer and network callback; the copies share one Update. The raw peer pointer
// may be used only while `alive` can still be locked, so delayed code tests that before touching
// it.
struct Context {
    LiveChannelPeer* peer;
    std::weak_ptr<LiveChannelPeer*> alive;
    PeerHttpSend send;
    std::function<void(const std::string&)> installed;
    std::function<void()> restarting;
    std::function<void()> restarted;
    std::shared_ptr<Update> update;
};

// One report of the session: a single MTK step, its download the first half of the whole and its install the second.
json report(const Update& update, const std::string& phase, const std::string& status, std::int64_t stepPercent,
            std::optional<std::string> error = std::nullopt, std::optional<std::int64_t> bytes = std::nullopt)
{
    // Integer division rounds down: download 100 gives 50, install 25 gives 50 + 12 = 62, and
    // install 75 gives 87.
    const std::int64_t overall =
        status == "complete" ? 100 : (phase == "download" ? stepPercent / 2 : 50 + stepPercent / 2);
    json m = {{"type", "ota_status"}, {"sid", update.sid}, {"ts", 1},           {"cs", 1},       {"st", "mtk"},
              {"sq", {"mtk"}},        {"phase", phase},    {"sp", stepPercent}, {"op", overall}, {"status", status}};
    if (error)
        m["err"] = *error;
    if (bytes)
        m["bytes_downloaded"] = *bytes;
    return m;
}

// The session is still the one a late answer belongs to, and the glasses are still there.
bool current(const Context& context, const std::string& sid)
{
    // Comparing the sid as well as the running flag matters when a session has failed and a new
    // one has begun: an answer meant for "ota-1" must not drive "ota-2".
    return context.alive.lock() && context.update->running && context.update->sid == sid;
}

void tell(const Context& context, json message)
{
    // Stored before sending, so a status query gets the same report the phone was last sent.
    // Clearing the running flag on a final status lets the next "ota_start" in and makes
    // outstanding callbacks of this session drop out.
    context.update->latest = message;
    if (message.value("status", "") == "failed" || message.value("status", "") == "complete")
        context.update->running = false;
    context.peer->sendMessage(std::move(message));
}

void fail(const Context& context, const std::string& phase, const std::string& reason)
{
    tell(context, report(*context.update, phase, "failed", 0, reason));
}

std::string lowercase(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives the reason a transfer failed, or nothing for a 2xx answer. A 404 becomes "HTTP 404", which
// the callers append to their own text.
std::optional<std::string> transferFailure(const Outcome& outcome)
{
    if (const auto* error = std::get_if<http::HttpError>(&outcome))
        return error->description;
    const auto& response = std::get<http::Response>(outcome);
    if (response.status < 200 || response.status > 299)
        return "HTTP " + std::to_string(response.status);
    return std::nullopt;
}

// Calls itself through a timer, one step per call, and takes its arguments by value because they
// must survive until the timer fires. Each call checks the session again, so a peer that has gone
// away ends the chain quietly.
void install(Context context, std::string sid, std::string version, int step)
{
    if (!current(context, sid))
        return;
    if (step < 4) {
        tell(context, report(*context.update, "install", "in_progress", step * 25));
        postDelayed(context.peer->runtime(), installStep,
                    [context, sid, version, step] { install(context, sid, version, step + 1); });
        return;
    }
    tell(context, report(*context.update, "install", "complete", 100));
    if (context.installed)
        context.installed(version);
    // The system restarts on its new image: the link drops, the glasses are out of reach until it is up, and from
    // then on they run the new one, which the phone reads when it connects again.
    postDelayed(context.peer->runtime(), goingDown, [context, version] {
        // Only the peer's life is checked here: "complete" has already cleared the running flag,
        // so current() would be false and the restart would not happen.
        if (!context.alive.lock())
            return;
        if (context.restarting)
            context.restarting();
        // Set before the link drops, so that the version answer after the next connection, which
        // reads this same build, names the new image.
        if (context.peer->build)
            context.peer->build->mtkFirmwareVersion = version;
        // Unreachable first, then the drop: in the other order a phone that reconnects at once
        // could find the glasses still there.
        context.peer->setUnreachable(true);
        context.peer->dropLink();
        postDelayed(context.peer->runtime(), systemRestart, [context] {
            if (!context.alive.lock())
                return;
            if (context.restarted)
                context.restarted();
            context.peer->setUnreachable(false);
        });
    });
}

// Expects an offer whose size, sha256 and endFirmware are set, as they are dereferenced unchecked.
// The size is compared before the hash, so a truncated image is reported with both byte counts and
// not as a hash mismatch.
void checkImage(const Context& context, const std::string& sid, const MtkFullOta& offer, const Outcome& outcome)
{
    if (!current(context, sid))
        return;
    if (auto failure = transferFailure(outcome))
        return fail(context, "download", "Image download failed: " + *failure);
    const auto& image = std::get<http::Response>(outcome).body;
    const auto size = static_cast<std::int64_t>(image.size());
    if (size != *offer.size)
        return fail(context, "download",
                    "Image size mismatch: expected " + std::to_string(*offer.size) + " bytes, got " +
                        std::to_string(size));
    // The manifest's digest is lowercased so that its letter case does not decide the comparison.
    if (sha256Hex(image) != lowercase(*offer.sha256))
        return fail(context, "download", "Image SHA-256 mismatch");
    tell(context, report(*context.update, "download", "in_progress", 100, std::nullopt, size));
    install(context, sid, *offer.endFirmware, 0);
}

void takeManifest(const Context& context, const std::string& sid, const Outcome& outcome)
{
    if (!current(context, sid))
        return;
    if (auto failure = transferFailure(outcome))
        return fail(context, "download", "Manifest download failed: " + *failure);
    OtaManifest manifest;
    try {
        // Decoding may throw on bad content; caught here, it becomes a "failed" report and does
        // not escape into the HTTP callback.
        manifest = OtaManifest::decode(std::string_view(std::get<http::Response>(outcome).body));
    } catch (const std::exception& e) {
        return fail(context, "download", std::string("Manifest not readable: ") + e.what());
    }
    const auto mine = context.peer->build ? context.peer->build->mtkFirmwareVersion : std::string();
    // The same rules as the kit's check: an image of a usable offer that is newer than the running one.
    if (!manifest.mtkFullOta || !OtaManifestChecker::hasMtkUpdate(std::nullopt, manifest.mtkFullOta, mine))
        return fail(context, "download", "No update for these glasses in the manifest");
    // Copied out of the local manifest, because the image callback needs the offer after this
    // function has returned.
    const auto offer = *manifest.mtkFullOta;
    http::Request request;
    request.url = *offer.url;
    // The body limit is the size the manifest promises, not a fixed constant as for the manifest
    // itself.
    request.maxBodyBytes = static_cast<std::size_t>(*offer.size);
    request.timeout = std::chrono::seconds(30);
    request.totalTimeout = std::chrono::minutes(10);
    context.send(std::move(request), [context, sid, offer](Outcome image) { checkImage(context, sid, offer, image); });
}

} // namespace

void installFirmwareReplies(LiveChannelPeer& peer, std::weak_ptr<LiveChannelPeer*> alive, PeerHttpSend send,
                            std::function<void(const std::string& version)> installed, std::function<void()> restarting,
                            std::function<void()> restarted)
{
    const Context context{&peer,
                          std::move(alive),
                          std::move(send),
                          std::move(installed),
                          std::move(restarting),
                          std::move(restarted),
                          std::make_shared<Update>()};
    peer.responders["ota_start"] = [context](const json& m) -> std::vector<Reply> {
        auto& update = *context.update;
        // A second start leaves the running session alone: the phone gets a refusal and, right
        // after it, the latest progress report.
        if (update.running)
            return {{{{"type", "ota_start_ack"}, {"accepted", false}, {"reason", "update_in_progress"}}},
                    {update.latest}};
        update.sid = "ota-" + std::to_string(++update.sessions);
        update.running = true;
        const auto it = m.find("ota_version_url");
        std::optional<std::string> address;
        if (it != m.end() && it->is_string())
            address = it->get<std::string>();
        if (address) {
            try {
                // An address that cannot be normalized is treated like a missing one, so both end
                // in the same failure below.
                address = OtaManifestChecker::normalizeHttpUrl(*address);
            } catch (const BluetoothSdkError&) {
                address.reset();
            }
        }
        const json ack = {{"type", "ota_start_ack"}, {"accepted", true}};
        // The start is still acknowledged as accepted, and the failure follows as a report. The
        // state is written directly, not through tell(), because the returned replies carry the
        // message; the running flag must be cleared by hand, or later starts would be refused.
        if (!address || !context.send) {
            update.running = false;
            update.latest = report(update, "download", "failed", 0, "No update address");
            return {{ack}, {update.latest}};
        }
        update.latest = report(update, "download", "in_progress", 0);
        http::Request request;
        request.url = *address;
        request.maxBodyBytes = maxManifestBytes;
        request.totalTimeout = std::chrono::seconds(60);
        // The fetch starts once the answers are out: the link spaces them, and a fast server must not overtake them.
        postDelayed(context.peer->runtime(), answersOut,
                    [context, sid = update.sid, request = std::move(request)]() mutable {
                        if (!current(context, sid))
                            return;
                        context.send(std::move(request),
                                     [context, sid](Outcome outcome) { takeManifest(context, sid, outcome); });
                    });
        return {{ack}, {update.latest}};
    };
    peer.responders["ota_query_status"] = [context](const json&) -> std::vector<Reply> {
        return {{context.update->latest}};
    };
}

} // namespace vorlen::peers
