#include "vorlen/live/notifications/LiveNotificationRelay.hpp"

#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace vorlen::live {

namespace {

using nlohmann::json;
namespace F = MessageFields;

// A JSON number as an unsigned integer of at most `max`, its fraction dropped; out of range counts as absent.
std::optional<std::uint64_t> boundedUnsigned(const json& object, std::string_view key, double max)
{
    const auto* v = F::find(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = *F::asDouble(v);
    if (std::isnan(d) || d < 0 || d >= max + 1)
        return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

} // namespace

LiveNotificationRelay::LiveNotificationRelay(Hooks& hooks, HostEvents& events) : hooks_(hooks), events_(events) {}

void LiveNotificationRelay::enableIfAuthorized()
{
    if (enableRequested_ || !hooks_.relayAuthorized())
        return;
    if (hooks_.sendRawQ417Command({{"C", "cs_ancs"}, {"B", {{"enabled", 1}}}}, false)) {
        enableRequested_ = true;
        Bridge::log("LIVE: Requested ANCS relay from compatible firmware");
    }
}

void LiveNotificationRelay::reset()
{
    appIdentifiers_.clear();
    appOrder_.clear();
    enableRequested_ = false;
}

std::int64_t LiveNotificationRelay::ancsTimestamp(const std::optional<std::string>& text)
{
    if (!text || text->size() != 15 || (*text)[8] != 'T')
        return Clock::wallMillis();
    for (std::size_t i = 0; i < text->size(); ++i)
        if (i != 8 && !std::isdigit(static_cast<unsigned char>((*text)[i])))
            return Clock::wallMillis();
    const auto field = [&](std::size_t at, std::size_t n) { return std::stoi(text->substr(at, n)); };
    std::tm tm{};
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(4, 2) - 1;
    tm.tm_mday = field(6, 2);
    tm.tm_hour = field(9, 2);
    tm.tm_min = field(11, 2);
    tm.tm_sec = field(13, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return Clock::wallMillis();
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        return Clock::wallMillis();
    return static_cast<std::int64_t>(seconds) * 1000;
}

void LiveNotificationRelay::processAncsRelay(const json& body)
{
    const auto event = F::text(body, "event");
    const auto uid = boundedUnsigned(body, "uid", 4294967295.0);
    if (!event || !uid) {
        Bridge::log("LIVE: Ignoring malformed ANCS relay packet");
        return;
    }
    const auto key = static_cast<std::uint32_t>(*uid);
    const std::string id = "ancs-" + std::to_string(key);
    const auto app = F::text(body, "appIdentifier").value_or("");
    if (*event == "removed") {
        std::string packageName = app;
        if (const auto it = appIdentifiers_.find(key); it != appIdentifiers_.end()) {
            packageName = it->second;
            appIdentifiers_.erase(it);
            std::erase(appOrder_, key);
        }
        events_.sendTypedMessage("phone_notification_dismissed", {{"notificationId", id},
                                                                  {"notificationKey", id},
                                                                  {"packageName", packageName},
                                                                  {"timestamp", Clock::wallMillis()}});
        return;
    }
    if (*event != "added" && *event != "modified") {
        Bridge::log("LIVE: Ignoring unknown ANCS event: " + *event);
        return;
    }
    const auto title = F::text(body, "title").value_or("");
    std::string content;
    for (const char* part : {"subtitle", "message"}) {
        const auto text = F::text(body, part).value_or("");
        if (!text.empty())
            content += (content.empty() ? "" : "\n") + text;
    }
    const auto flags = boundedUnsigned(body, "flags", 255.0).value_or(0);
    if (!app.empty()) {
        if (appIdentifiers_.contains(key)) {
            std::erase(appOrder_, key);
        } else if (appIdentifiers_.size() >= maxAppIdentifiers) {
            appIdentifiers_.erase(appOrder_.front());
            appOrder_.pop_front();
        }
        appIdentifiers_[key] = app;
        appOrder_.push_back(key);
    }
    events_.sendTypedMessage("phone_notification", {{"notificationId", id},
                                                    {"app", app},
                                                    {"title", title},
                                                    {"content", content},
                                                    {"priority", (flags & 2) ? "1" : "0"},
                                                    {"timestamp", ancsTimestamp(F::text(body, "date"))},
                                                    {"packageName", app}});
}

} // namespace vorlen::live
