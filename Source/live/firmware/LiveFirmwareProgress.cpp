/*
 * Translates JSON progress reports into HostEvents::OtaStatus events, putting defaults where step,
 * phase or percentage fields are absent. handleOtaStatus leaves the session, step and step
 * sequence in a cache, and handleBesOtaProgress reads it to place the chip's own percentage within
 * the whole update, so its overall figure depends on an earlier ota_status. handleOtaProgress
 * neither reads nor fills that cache. All three handlers can also take or release the heartbeat
 * lease through the hooks.
 */
#include "vorlen/live/firmware/LiveFirmwareProgress.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

// A JSON number with an integral value (not true or false).
std::optional<std::int64_t> integerField(const json& m, std::string_view key)
{
    const auto* v = F::find(m, key);
    return v && v->is_number() ? F::asInt64(v) : std::nullopt;
}

// The first key that holds the wanted kind, else the second.
template <typename Read> auto either(const json& m, std::string_view first, std::string_view second, Read read)
{
    // A first key of the wrong kind does not hide the second: with integerField, "sp" holding the
    // text "40" and "step_percent" holding the number 40 give 40.
    auto value = read(m, first);
    return value ? value : read(m, second);
}

std::string lowerText(std::string text)
{
    // The cast matters where char is signed: std::tolower is undefined for negative values other
    // than EOF, and bytes above 127 would be negative.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LiveFirmwareProgress::LiveFirmwareProgress(Hooks& hooks, LiveMessagePort& channel, HostEvents& events)
    : hooks_(hooks), channel_(channel), events_(events)
{
}

// Maps the chip's 0 to 100 onto the share of the bar left for it. Which steps are listed counts,
// not their order. At 40 percent the result is 70 with both apk and mtk (50 + 20), 52 with apk
// alone (20 + 32), 64 with mtk alone (40 + 24), and 40 with neither.
std::int64_t LiveFirmwareProgress::computeBesOverallPercent(std::int64_t besProgress,
                                                            const std::optional<std::vector<std::string>>& stepSequence)
{
    if (!stepSequence || stepSequence->empty())
        return besProgress;
    const auto has = [&](const char* step) {
        return std::find(stepSequence->begin(), stepSequence->end(), step) != stepSequence->end();
    };
    const bool apk = has("apk");
    const bool mtk = has("mtk");
    const std::int64_t offset = apk && mtk ? 50 : apk ? 20 : mtk ? 40 : 0;
    const std::int64_t weight = 100 - offset;
    std::int64_t scaled = 0;
    // Progress comes from the glasses; a product that would overflow stops at the end of the range.
    if (__builtin_mul_overflow(besProgress, weight, &scaled))
        scaled = besProgress > 0 ? INT64_MAX : INT64_MIN;
    // Integer division cuts the fraction: 33 at weight 50 is 1650 / 100 = 16, so 66 overall.
    return std::min<std::int64_t>(saturatingAdd(offset, scaled / 100), 100);
}

void LiveFirmwareProgress::resetOtaCache()
{
    cachedOtaSessionId_.reset();
    cachedOtaTotalSteps_ = 0;
    cachedOtaCurrentStep_ = 0;
    cachedOtaStepSequence_.reset();
    // Display values are multiples of 5, so -1 equals none of them and the next BES report is sent
    // whatever its percentage.
    lastBesOtaProgress_ = -1;
}

void LiveFirmwareProgress::updateBesOtaHeartbeatGuard(const std::string& stepType, const std::string& phase,
                                                      const std::string& status)
{
    // Reports of other steps or phases leave the lease as it stands. Within a BES install, a
    // status not in the list below, even an unknown one, counts as still running.
    if (lowerText(stepType) != "bes" || lowerText(phase) != "install")
        return;
    const auto s = lowerText(status);
    hooks_.leaseHeartbeatToBesOta(
        !(s == "failed" || s == "complete" || s == "step_complete" || s == "finished" || s == "success"));
}

void LiveFirmwareProgress::handleOtaStatus(const json& m)
{
    const auto sessionId = either(m, "sid", "session_id", F::text).value_or("");
    HostEvents::OtaStatus status;
    status.sessionId = sessionId;
    status.totalSteps = either(m, "ts", "total_steps", integerField).value_or(0);
    status.currentStep = either(m, "cs", "current_step", integerField).value_or(0);
    status.stepType = either(m, "st", "step_type", F::text).value_or("apk");
    status.phase = F::text(m, "phase").value_or("download");
    status.stepPercent = either(m, "sp", "step_percent", integerField).value_or(0);
    status.overallPercent = either(m, "op", "overall_percent", integerField).value_or(0);
    status.status = F::text(m, "status").value_or("idle");
    status.errorMessage = either(m, "err", "error_message", F::text);
    const auto sequence = either(m, "sq", "step_sequence", F::textList);
    // A report without an id keeps the cached step sequence. Its empty id is still stored below,
    // so the next report that names a session counts as a new one and clears the cache.
    if (!sessionId.empty() && cachedOtaSessionId_ && *cachedOtaSessionId_ != sessionId)
        resetOtaCache();
    cachedOtaSessionId_ = sessionId;
    cachedOtaTotalSteps_ = status.totalSteps;
    cachedOtaCurrentStep_ = status.currentStep;
    // A report may omit the sequence; the last one that was not empty then stays in force for the
    // session.
    if (sequence && !sequence->empty())
        cachedOtaStepSequence_ = sequence;
    updateBesOtaHeartbeatGuard(status.stepType, status.phase, status.status);
    Bridge::log("LIVE: 📱 OTA status - step " + std::to_string(status.currentStep) + "/" +
                std::to_string(status.totalSteps) + " " + status.phase + " " + status.status + " " +
                std::to_string(status.overallPercent) + "%");
    // Numbers with a fraction count as their whole part here.
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto* v = F::find(m, key);
        if (!v || !v->is_number())
            return std::nullopt;
        return F::saturatingTruncate(*F::asDouble(v));
    };
    status.glassesTimeMs = number("glasses_time_ms");
    if (status.glassesTimeMs && *status.glassesTimeMs <= 0)
        status.glassesTimeMs.reset();
    status.bytesDownloaded = number("bytes_downloaded");
    events_.sendOtaStatus(status);
}

// This form names no session or step count, so it is reported as step 1 of 1 with equal step and
// overall percentages. The comparisons are case-sensitive, and a received status other than FAILED
// or FINISHED becomes "in_progress".
void LiveFirmwareProgress::handleOtaProgress(const json& m)
{
    const auto stage = F::text(m, "stage").value_or("download");
    const auto received = F::text(m, "status").value_or("PROGRESS");
    const auto progress = integerField(m, "progress").value_or(0);
    const auto current = F::text(m, "current_update").value_or("apk");
    HostEvents::OtaStatus status;
    status.totalSteps = 1;
    status.currentStep = 1;
    status.stepType = current;
    status.phase = stage == "install" ? "install" : "download";
    status.status = received == "FAILED" ? "failed" : received == "FINISHED" ? "complete" : "in_progress";
    status.stepPercent = progress;
    status.overallPercent = progress;
    status.errorMessage = F::text(m, "error_message");
    updateBesOtaHeartbeatGuard(current, status.phase, status.status);
    Bridge::log("LIVE: 📱 Legacy ota_progress → ota_status: " + stage + " " + received + " " + std::to_string(progress) +
                "%");
    events_.sendOtaStatus(status);
}

void LiveFirmwareProgress::handleBesOtaProgress(const json& body)
{
    const auto type = F::text(body, "type").value_or("");
    // The clamp to half the 64-bit range keeps the addition of 2 below from overflowing.
    const auto progress = std::clamp<std::int64_t>(
        [&] {
            const auto* v = F::find(body, "progress");
            if (!v || !(v->is_number() || v->is_boolean()))
                return std::int64_t{0};
            return F::asInt64(v).value_or(F::saturatingTruncate(*F::asDouble(v)).value_or(0));
        }(),
        INT64_MIN / 2, INT64_MAX / 2);
    // Rounds to the nearest 5: 47 becomes 49 / 5 * 5 = 45, and 48 becomes 50.
    const std::int64_t stepped = std::min<std::int64_t>((progress + 2) / 5 * 5, 100);
    const bool success = type == "success";
    const bool failure = type == "error" || type == "fail";
    const bool terminal = success || failure;
    // Stands before the duplicate check, so a report that sends no event still renews the lease.
    hooks_.leaseHeartbeatToBesOta(!terminal);
    std::optional<std::string> error;
    // Running progress stops at 95, so 100 is shown on success and not before; a failure shows the
    // rounded value without that ceiling.
    std::int64_t display = std::min<std::int64_t>(stepped, 95);
    if (success)
        display = 100;
    if (failure) {
        display = stepped;
        error = F::text(body, "message").value_or("BES update failed");
    }
    // Raw values 48 to 52 all display 50 and give one event. A final report is sent even when its
    // percentage repeats.
    if (display == lastBesOtaProgress_ && !terminal)
        return;
    lastBesOtaProgress_ = terminal ? -1 : display;
    Bridge::log("LIVE: 📱 BES OTA progress via sr_adota - type: " + type + ", raw: " + std::to_string(progress) +
                "%, rounded: " + std::to_string(stepped) + "%, display: " + std::to_string(display) + "%");
    HostEvents::OtaStatus status;
    status.sessionId = cachedOtaSessionId_.value_or("");
    // With no ota_status cached, the install is reported as step 1 of 1 under an empty session id.
    status.totalSteps = cachedOtaTotalSteps_ > 0 ? cachedOtaTotalSteps_ : 1;
    status.currentStep = cachedOtaCurrentStep_ >= 1 ? cachedOtaCurrentStep_ : 1;
    status.stepType = "bes";
    status.phase = "install";
    status.stepPercent = display;
    status.overallPercent = computeBesOverallPercent(display, cachedOtaStepSequence_);
    status.status = success ? "step_complete" : failure ? "failed" : "in_progress";
    status.errorMessage = error;
    events_.sendOtaStatus(status);
}

} // namespace vorlen::live
