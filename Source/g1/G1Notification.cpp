/*
 * Builds phone notifications, turns them into JSON and cuts that JSON into packets for the
 * glasses. NCSNotification holds the content and converts to and from JSON, and G1Notification
 * wraps it in an envelope whose toData produces the bytes that both toJson and
 * constructNotification start from. A failed serialisation therefore surfaces as an empty object
 * in one and as an empty packet list in the other. The page model at the end is separate and only
 * logs when its page is set.
 */
#include "vorlen/g1/G1Notification.hpp"

#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

namespace vorlen::g1 {

namespace {

// Gives an empty string when ICU cannot build the formatter. The locale matters even for this
// numeric pattern, because it can choose the digits used.
std::string localDate(std::int64_t millis, const DisplayTimeSource& time)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        time.localeId.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(time.localeId.c_str());
    icu::SimpleDateFormat formatter(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"), locale, status);
    if (U_FAILURE(status))
        return {};
    // The formatter takes ownership of the zone, so nothing is deleted here. With an empty id it
    // keeps ICU's default zone.
    if (!time.timeZoneId.empty())
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(time.timeZoneId)));
    icu::UnicodeString formatted;
    formatter.format(static_cast<UDate>(millis), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

// Rounds towards minus infinity, where plain division would round towards zero: -1 gives -((1 +
// 999) / 1000) = -1, and -1001 gives -2.
std::int64_t floorSeconds(std::int64_t millis)
{
    return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

} // namespace

NCSNotification NCSNotification::make(std::int64_t msgId, std::string appIdentifier, std::string title,
                                      std::string subtitle, std::string message, std::string displayName,
                                      std::int64_t type, const DisplayTimeSource& time)
{
    // A nowMillis callback in the time source replaces the wall clock.
    const auto now = [&] { return time.nowMillis ? time.nowMillis() : Clock::wallMillis(); };
    NCSNotification n;
    n.msgId = msgId;
    n.type = type;
    n.appIdentifier = std::move(appIdentifier);
    n.title = std::move(title);
    n.subtitle = std::move(subtitle);
    n.message = std::move(message);
    n.displayName = std::move(displayName);
    n.timeS = floorSeconds(now());
    n.date = localDate(now(), time);
    return n;
}

nlohmann::json NCSNotification::toJson() const
{
    return {{"msg_id", msgId}, {"type", type},         {"app_identifier", appIdentifier},
            {"title", title},  {"subtitle", subtitle}, {"message", message},
            {"time_s", timeS}, {"date", date},         {"display_name", displayName}};
}

NCSNotification NCSNotification::fromJson(const nlohmann::json& json)
{
    const auto integer = [&](const char* key) {
        const auto& value = json.at(key);
        // Checked first because get would silently convert a float such as 1.5 or a boolean. The
        // message also names the key.
        if (!value.is_number_integer())
            throw nlohmann::json::type_error::create(302, std::string(key) + " is not an integer", &value);
        return value.get<std::int64_t>();
    };
    const auto text = [&](const char* key) {
        const auto& value = json.at(key);
        if (!value.is_string())
            throw nlohmann::json::type_error::create(302, std::string(key) + " is not a string", &value);
        return value.get<std::string>();
    };
    NCSNotification n;
    n.msgId = integer("msg_id");
    n.type = integer("type");
    n.appIdentifier = text("app_identifier");
    n.title = text("title");
    n.subtitle = text("subtitle");
    n.message = text("message");
    n.timeS = integer("time_s");
    n.date = text("date");
    n.displayName = text("display_name");
    return n;
}

nlohmann::json G1Notification::toJson() const
{
    const auto data = toData();
    if (!data)
        return nlohmann::json::object();
    // Parses the written bytes back, with exceptions turned off, so a failed parse yields a
    // discarded value that is not an object.
    auto parsed = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::optional<Bytes> G1Notification::toData() const
{
    try {
        const std::string text = nlohmann::json{{"ncs_notification", ncsNotification.toJson()}, {"type", type}}.dump();
        return Bytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written.
        return std::nullopt;
    }
}

G1Notification G1Notification::fromJson(const nlohmann::json& json)
{
    // Any "type" in the input is ignored and "Add" is set instead.
    return G1Notification{NCSNotification::fromJson(json.at("ncs_notification")), "Add"};
}

std::vector<Bytes> G1Notification::constructNotification() const
{
    const auto data = toData();
    if (!data)
        return {};
    // Rounds up to whole 176-byte pieces, since the packet count has to fit in one byte: 44880
    // bytes make exactly 255 pieces, and one more byte makes 256 and is refused.
    if ((data->size() + 175) / 176 > 255) {
        Bridge::log("G1: Notification JSON of " + std::to_string(data->size()) + " bytes needs more than 255 packets");
        return {};
    }
    return countedChunks(*data, 0x4B, true);
}

AiResponseToG1Model::AiResponseToG1Model(std::vector<std::string> lines_, std::uint8_t totalPages_, bool newScreen_,
                                         std::uint8_t currentPage, std::uint8_t maxPages_, DisplayStatus status_)
    : lines(std::move(lines_)), totalPages(totalPages_), newScreen(newScreen_), maxPages(maxPages_), status(status_),
      currentPage_(currentPage)
{
}

// Logs even when the page stays the same. The constructor sets the field directly and logs
// nothing.
void AiResponseToG1Model::setCurrentPage(std::uint8_t page)
{
    currentPage_ = page;
    Bridge::log("SET : currentPage :" + std::to_string(page));
}

} // namespace vorlen::g1
