/*
 * Decodes reply payloads made of protobuf-style keyed fields into optional results. Each parser
 * sets up its own reader and passes a callback to readFields, which loops over the keys and skips
 * what the callback leaves unread. The callback stores values in locals, and the parser judges
 * them only after the loop, so field order rarely matters. Field 1 usually holds the status and
 * goes through readSuccessField, which calls parseCommonResult when the status is a nested
 * message. Nothing is kept between calls.
 */
#include "vorlen/ar99/Ar99Replies.hpp"

#include <limits>

namespace vorlen::ar99 {
namespace {

// Kept unsigned so that it compares directly with a raw varint; anything larger would turn
// negative when cast to a signed value.
constexpr auto int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Runs `onField` for every field until the end or a key that ends the message; answers false when a field the
// callback leaves unread cannot be skipped. The callback answers whether it consumed the field.
template <typename OnField> bool readFields(Ar99ProtoReader& reader, OnField&& onField)
{
    while (!reader.isAtEnd()) {
        const auto key = reader.nextField();
        if (!key)
            return true;
        // A callback that answers true must have moved the reader past the value, because no skip
        // follows and the next key is read from wherever the reader stands.
        if (!onField(*key) && !reader.skipField(key->wire))
            return false;
    }
    return true;
}

// A signed value, or nothing when it does not fit; such replies are dropped.
std::optional<std::int64_t> signedVarint(Ar99ProtoReader& reader, bool& fits)
{
    const auto value = reader.readVarint();
    // An unreadable varint leaves `fits` alone, so callers turn it into 0 with value_or; only an
    // oversized value clears `fits` and sinks the reply.
    if (!value)
        return std::nullopt;
    if (*value > int64Max) {
        fits = false;
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

} // namespace

// Reads the value after a field 1 key, either as a plain varint or as a nested common result.
// Bytes 08 01 answer true, and so do 0A 02 08 01, where the nested message holds the same flag.
std::optional<bool> readSuccessField(Ar99ProtoReader& reader, std::uint32_t wire)
{
    if (wire == 0) {
        const auto value = reader.readVarint();
        // An unreadable flag counts as false, a reported failure, and not as a missing status.
        return value.value_or(0) != 0;
    }
    if (wire == 2) {
        const auto nested = reader.readLengthDelimited();
        if (!nested) {
            reader.skipField(2);
            return std::nullopt;
        }
        // A nested message without its own field 1 answers false, since `success` starts out
        // false.
        if (const auto result = parseCommonResult(*nested))
            return result->success;
        return std::nullopt;
    }
    // Callers report field 1 as consumed whatever this answers, so an unexpected wire type has to
    // be skipped here.
    reader.skipField(wire);
    return std::nullopt;
}

// Fields are matched on number and wire type together, and a mismatch is skipped. A payload with
// none of the known fields still gives a result, with success false and error code 0.
std::optional<Ar99CommonResult> parseCommonResult(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    Ar99CommonResult result;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1 && key.wire == 0) {
            result.success = reader.readVarint().value_or(0) != 0;
        } else if (key.field == 2 && key.wire == 0) {
            const auto value = reader.readVarint();
            // A code that is unreadable or too large becomes 0, so the rest of the result
            // survives.
            result.errorCode = value && *value <= int64Max ? static_cast<std::int64_t>(*value) : 0;
        } else if (key.field == 3 && key.wire == 2) {
            result.errorMessage = reader.readString().value_or("");
        } else {
            return false;
        }
        return true;
    });
    if (!ok)
        return std::nullopt;
    return result;
}

// Unlike parseCommonResult, this answers nothing when field 1 is absent. If field 1 is repeated,
// the last one decides.
std::optional<bool> parseSuccessResponse(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<bool> success;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field != 1)
            return false;
        success = readSuccessField(reader, key.wire);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return success;
}

std::optional<Ar99BatteryInfo> parseBatteryResponseNested(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    Ar99BatteryInfo info;
    std::optional<bool> success;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            success = readSuccessField(reader, key.wire);
        } else if (key.field == 2 && key.wire == 0) {
            const auto value = reader.readVarint();
            // -1 stands for no usable level; parseBatteryResponse tests for it before trying the
            // flat form.
            info.battery = value && *value <= int64Max ? static_cast<std::int64_t>(*value) : -1;
        } else if (key.field == 3 && key.wire == 0) {
            info.charging = reader.readVarint().value_or(0) != 0;
        } else {
            return false;
        }
        return true;
    });
    // An empty optional also differs from true, so a missing status is rejected like a failed one.
    if (!ok || success != true)
        return std::nullopt;
    return info;
}

// Here field 1 may be a status or the level itself, so its value decides which. The first level
// found is kept, whichever field it came from.
std::optional<Ar99BatteryInfo> parseBatteryResponseFlat(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<std::int64_t> battery;
    std::optional<bool> charging;
    std::optional<bool> success;
    bool failed = false;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1 && key.wire == 2) {
            const auto nested = reader.readLengthDelimited();
            if (!nested) {
                // The callback can only answer consumed or not consumed, so a failure is noted in
                // `failed`; answering true keeps readFields from skipping the same value twice.
                failed = !reader.skipField(2);
                return true;
            }
            const auto result = parseCommonResult(*nested);
            success = result ? std::optional<bool>(result->success) : std::nullopt;
        } else if (key.field == 1 && key.wire == 0) {
            const auto value = reader.readVarint();
            if (!value) {
                failed = !reader.skipField(0);
                return true;
            }
            // 0 and 1 are a status, 2 to 100 a level, and larger values are ignored. For 08 50 the
            // value is 80, so the level becomes 80 and the status stays unknown.
            if (*value <= 1)
                success = *value == 1;
            else if (*value <= 100 && !battery)
                battery = static_cast<std::int64_t>(*value);
        } else if (key.field == 2 && key.wire == 0) {
            const auto value = reader.readVarint();
            if (!value) {
                failed = true;
                return true;
            }
            // Once a level is known, a 0 or 1 here is the charging flag. In 08 50 10 01, field 1
            // gives level 80 and field 2 then gives charging true; in 08 01 10 01, field 2 is a
            // level of 1.
            if (*value <= 100 && !battery)
                battery = static_cast<std::int64_t>(*value);
            else if (*value <= 1 && !charging)
                charging = *value == 1;
        } else if (key.field == 3 && key.wire == 0) {
            charging = reader.readVarint().value_or(0) != 0;
        } else {
            return false;
        }
        return true;
    });
    // Only an explicit failure rejects the reply; a missing status passes, unlike in the nested
    // form.
    if (!ok || failed || !battery || success == false)
        return std::nullopt;
    return Ar99BatteryInfo{*battery, charging};
}

std::optional<Ar99BatteryInfo> parseBatteryResponse(std::span<const std::uint8_t> payload)
{
    auto nested = parseBatteryResponseNested(payload);
    if (nested && nested->battery >= 0)
        return nested;
    // A bare level in field 1 (08 50) reads as a success without a level in the nested form.
    if (auto flat = parseBatteryResponseFlat(payload))
        return flat;
    // With no level in either form, the nested answer may still carry the charging flag, so
    // callers must expect a battery of -1.
    return nested;
}

std::optional<Ar99DeviceInfo> parseDeviceInfoResponse(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<bool> success;
    // Indexed directly by field number, so ten slots are needed to reach field 9; the slots of
    // unknown fields stay empty.
    std::optional<std::string> texts[10];
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            success = readSuccessField(reader, key.wire);
            return true;
        }
        const bool known = key.field == 2 || (key.field >= 5 && key.field <= 9);
        if (!known || key.wire != 2)
            return false;
        texts[key.field] = reader.readString();
        return true;
    });
    if (!ok || success != true)
        return std::nullopt;
    Ar99DeviceInfo info;
    // Field 5 is preferred; field 2 stands in when field 5 is missing or empty.
    info.firmwareVersion = texts[5] && !texts[5]->empty() ? texts[5] : texts[2];
    info.deviceName = texts[6];
    info.productName = texts[7];
    info.btMac = texts[8];
    info.serialNumber = texts[9];
    return info;
}

// A successful reply without field 2 gives nothing, while a field 2 that cannot be read gives 0.
std::optional<std::int64_t> parseBrightnessPayload(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<bool> success;
    std::optional<std::int64_t> brightness;
    bool fits = true;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            success = readSuccessField(reader, key.wire);
        } else if (key.field == 2 && key.wire == 0) {
            brightness = signedVarint(reader, fits).value_or(0);
        } else {
            return false;
        }
        return true;
    });
    if (!ok || !fits || success != true)
        return std::nullopt;
    return brightness;
}

// A reported failure is still returned, with success false, so callers must check the flag; only a
// reply without a status gives nothing.
std::optional<Ar99LanguageResponse> parseLanguageResponse(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<bool> success;
    std::optional<std::int64_t> language;
    bool fits = true;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            success = readSuccessField(reader, key.wire);
        } else if (key.field == 2 && key.wire == 0) {
            language = signedVarint(reader, fits).value_or(0);
        } else {
            return false;
        }
        return true;
    });
    if (!ok || !fits || !success)
        return std::nullopt;
    return Ar99LanguageResponse{*success, language};
}

std::optional<std::int64_t> parseFactoryResetConfirmCode(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<std::int64_t> code;
    bool fits = true;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            // Read only to move past the status; the code is answered whatever the status says.
            readSuccessField(reader, key.wire);
        } else if (key.field == 2 && key.wire == 0) {
            code = signedVarint(reader, fits).value_or(0);
        } else {
            return false;
        }
        return true;
    });
    if (!ok || !fits)
        return std::nullopt;
    return code;
}

std::optional<Ar99SetTimeResponse> parseSetTimeResponse(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    std::optional<bool> success;
    std::optional<std::int64_t> timeValue;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1) {
            success = readSuccessField(reader, key.wire);
        } else if (key.field == 2 && key.wire == 0) {
            // The 64 bits are taken over without a range check, so a varint with all 64 bits set
            // becomes -1 and the reply is kept.
            timeValue = static_cast<std::int64_t>(reader.readVarint().value_or(0));
        } else {
            return false;
        }
        return true;
    });
    if (!ok || !success)
        return std::nullopt;
    return Ar99SetTimeResponse{*success, timeValue};
}

std::optional<bool> parseLegacyAudioRecordResponse(std::span<const std::uint8_t> payload)
{
    Ar99ProtoReader reader(payload);
    bool valid = false;
    std::optional<bool> stopped;
    const bool ok = readFields(reader, [&](const Ar99FieldKey& key) {
        if (key.field == 1 && key.wire == 0) {
            valid = reader.readVarint().value_or(0) != 0;
        } else if (key.field == 2 && key.wire == 0) {
            stopped = reader.readVarint().value_or(0) != 0;
        } else {
            return false;
        }
        return true;
    });
    if (!ok || !valid || !stopped)
        return std::nullopt;
    // Field 2 says stopped, the answer says recording: 08 01 10 00 gives true and 08 01 10 01
    // gives false.
    return !*stopped;
}

} // namespace vorlen::ar99
