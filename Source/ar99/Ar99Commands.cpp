/*
 * Builds the payload bytes of AR99 commands by writing numbered fields into a fresh buffer, and
 * joins two display lines into one text. Nothing here sends: the builders return bytes for the
 * caller to put in a message. The zone source is a closure that turns a timestamp into offset,
 * clock style and zone identifier, the values the set-time payload is made from.
 */
#include "vorlen/ar99/Ar99Commands.hpp"

#include "vorlen/ar99/Ar99Advertisement.hpp"
#include "vorlen/ar99/Ar99Proto.hpp"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace vorlen::ar99 {

Ar99ZoneSource icuZoneSource(std::string zoneId, std::string locale)
{
    // Zone and locale are looked up anew at each call, so the offset follows daylight saving at
    // the given timestamp.
    return [zoneId = std::move(zoneId), locale = std::move(locale)](std::int64_t timestampMs) {
        Ar99ZoneInfo info;
        std::unique_ptr<icu::TimeZone> zone(zoneId.empty()
                                                ? icu::TimeZone::createDefault()
                                                : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
        if (zone) {
            UErrorCode status = U_ZERO_ERROR;
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            // False marks the timestamp as UTC, not local wall time. Both results are
            // milliseconds: 3600000 raw plus 3600000 daylight saving makes 7200000, so 120
            // minutes.
            zone->getOffset(static_cast<UDate>(timestampMs), false, raw, dst, status);
            if (U_SUCCESS(status))
                info.offsetMinutes = (static_cast<std::int64_t>(raw) + dst) / 1000 / 60;
            icu::UnicodeString id;
            zone->getID(id);
            id.toUTF8String(info.zoneId);
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(where, status));
        icu::UnicodeString pattern;
        if (U_SUCCESS(status) && generator)
            pattern = generator->getBestPattern(icu::UnicodeString("j"), status);
        // A failed lookup leaves an empty pattern, so the search below gives -1 and the style
        // stays 24-hour. US English has an "a" in its pattern and gives 12-hour.
        if (U_FAILURE(status))
            pattern.remove();
        info.uses24Hour = pattern.indexOf(static_cast<char16_t>(u'a')) < 0;
        return info;
    };
}

Bytes buildSetTimePayload(std::int64_t timestampMs, const Ar99ZoneInfo& zone)
{
    using namespace Ar99ProtoWriter;
    Bytes out;
    writeInt64(1, timestampMs, out);
    writeUInt32(2, 1, out);
    writeBool(3, zone.uses24Hour, out);
    // Offsets are at most a day of minutes, well inside 32 bits.
    writeInt32(4, std::clamp<std::int64_t>(zone.offsetMinutes, -24 * 60, 24 * 60), out);
    writeString(5, zone.zoneId, out);
    return out;
}

Bytes buildBrightnessPayload(std::int64_t level)
{
    // 130 is sent as 100 and -5 as 0.
    return buildProtoUInt32(1, std::clamp<std::int64_t>(level, 0, 100));
}

Bytes buildFactoryResetPayload()
{
    return buildProtoUInt32(1, Ar99Protocol::factoryResetConfirmCode);
}

Bytes buildDisplaySystemFunctionPayload(std::int64_t functionType, std::int64_t action)
{
    Bytes out;
    Ar99ProtoWriter::writeUInt32(1, functionType, out);
    Ar99ProtoWriter::writeUInt32(2, action, out);
    return out;
}

Bytes buildMinimalTextSetPayload(std::string_view text)
{
    Bytes out;
    Ar99ProtoWriter::writeString(1, text, out);
    return out;
}

Bytes buildControlDisplayAudioRecordPayload(bool enabled)
{
    // Inverted: switching off writes true.
    return buildProtoBool(1, !enabled);
}

std::string joinDisplayLines(std::string_view top, std::string_view bottom)
{
    const auto upper = trimWhitespace(top);
    const auto lower = trimWhitespace(bottom);
    // When both lines are blank this returns the empty lower line.
    if (upper.empty())
        return lower;
    if (lower.empty())
        return upper;
    return upper + "\n" + lower;
}

} // namespace vorlen::ar99
