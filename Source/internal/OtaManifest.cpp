/*
 * Reads the firmware manifest from JSON into an OtaManifest, checking the type of each field it
 * uses. Small helpers fetch one field each and throw OtaManifestDecodingError with the field's
 * path when the type is wrong. One bad field therefore rejects the whole manifest, and no partly
 * filled one is returned. Missing and null fields count as absent, and unknown ones are ignored.
 */
#include "vorlen/internal/OtaManifest.hpp"

#include "vorlen/platform/JsonLimits.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlen {

namespace {

using nlohmann::json;

// Marked noreturn so that optionalInt64 can end in this call without returning a value.
[[noreturn]] void fail(const std::string& path, const char* expected)
{
    throw OtaManifestDecodingError("OTA manifest: \"" + path + "\" is not " + expected);
}

// The pointer leads into the given object and is valid only while that object lives unchanged.
const json* member(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> optionalString(const json& object, const char* key, const std::string& path)
{
    const json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(path + key, "a string");
    return v->get<std::string>();
}

std::optional<std::int64_t> optionalInt64(const json& object, const char* key, const std::string& path)
{
    const json* v = member(object, key);
    if (!v)
        return std::nullopt;
    // The library also reports unsigned values as integers, so they are kept out here and get
    // their own range check below.
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (v->is_number_float()) {
        // A whole number written with a fraction part still reads, as the platform decoder allows.
        double d = v->get<double>();
        // The range is tested before the cast, which is undefined for values that don't fit. The
        // upper bound is exclusive because 2^63 is exact as a double but one too large for the
        // result. 5.0 reads as 5, while 5.5 is refused.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    fail(path + key, "a 64-bit integer");
}

const json* optionalObject(const json& object, const char* key, const std::string& path)
{
    const json* v = member(object, key);
    if (v && !v->is_object())
        fail(path + key, "an object");
    return v;
}

} // namespace

OtaManifest OtaManifest::decode(std::string_view text)
{
    // Integer literals beyond 64 bits read as NaN, which every integer field refuses.
    auto read = readJson(text, JsonReadOptions{.refuseWideIntegers = true});
    if (!read.ok())
        throw OtaManifestDecodingError("OTA manifest is not valid JSON: " + read.error);
    json root = std::move(read.value);
    if (!root.is_object())
        throw OtaManifestDecodingError("OTA manifest: top level is not an object");

    OtaManifest manifest;
    // A missing "apps" leaves the field unassigned, while an empty object assigns an empty map. An
    // app without "versionCode" still gets its entry.
    if (const json* apps = optionalObject(root, "apps", "")) {
        std::map<std::string, OtaManifestApp> entries;
        for (const auto& [name, value] : apps->items()) {
            if (!value.is_object())
                fail("apps." + name, "an object");
            entries[name] = OtaManifestApp{optionalInt64(value, "versionCode", "apps." + name + ".")};
        }
        manifest.apps = std::move(entries);
    }
    if (const json* patches = member(root, "mtk_patches")) {
        if (!patches->is_array())
            fail("mtk_patches", "an array");
        std::vector<MtkPatch> list;
        for (std::size_t i = 0; i < patches->size(); ++i) {
            const json& p = (*patches)[i];
            auto path = "mtk_patches[" + std::to_string(i) + "].";
            if (!p.is_object())
                fail(path, "an object");
            // The one field a patch can't do without: missing or null, it fails with a path such
            // as "mtk_patches[1].start_firmware". The end version may be absent.
            auto start = optionalString(p, "start_firmware", path);
            if (!start)
                fail(path + "start_firmware", "present");
            list.push_back(MtkPatch{*start, optionalString(p, "end_firmware", path)});
        }
        manifest.mtkPatches = std::move(list);
    }
    if (const json* full = optionalObject(root, "mtk_full_ota", "")) {
        MtkFullOta ota;
        ota.endFirmware = optionalString(*full, "end_firmware", "mtk_full_ota.");
        // contains() sees only the key, so a null "start_firmware" counts as present here, unlike
        // in the helpers, and its type isn't checked.
        ota.hasStartFirmware = full->contains("start_firmware");
        ota.url = optionalString(*full, "url", "mtk_full_ota.");
        ota.sha256 = optionalString(*full, "sha256", "mtk_full_ota.");
        ota.size = optionalInt64(*full, "size", "mtk_full_ota.");
        manifest.mtkFullOta = ota;
    }
    if (const json* bes = optionalObject(root, "bes_firmware", ""))
        manifest.besFirmware = BesFirmware{optionalString(*bes, "version", "bes_firmware.")};
    manifest.versionCode = optionalInt64(root, "versionCode", "");
    return manifest;
}

OtaManifest OtaManifest::decode(std::span<const std::uint8_t> bytes)
{
    // Views the bytes as text without copying them; the span has to stay valid only during the
    // call.
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace vorlen
