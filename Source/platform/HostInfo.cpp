/*
 * Answers property lookups from layered sources: an override in shared state hides the rest, then
 * comes a prefixed environment variable, then the built-in values. The typed getters narrow the
 * JSON of the raw lookup, while the dictionary merges the same layers in one pass. Device facts
 * likewise put an override ahead of uname. Both overrides sit behind one mutex, held just long
 * enough to copy or replace them.
 */
#include "vorlen/platform/HostInfo.hpp"

#include "vorlen/platform/JsonLimits.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef VORLEN_SDK_VERSION
#define VORLEN_SDK_VERSION ""
#endif

namespace vorlen {
namespace {

using nlohmann::json;

struct HostState {
    std::mutex mutex;
    std::optional<json> override;
    std::optional<HostInfo::Device> device;
};

// A function-local static is built on first use, so calls made during other static initialisation
// find it ready. The mutex is not recursive, so no lookup may be called while it is held.
HostState& state()
{
    static HostState s;
    return s;
}

json buildTimeProperties()
{
    return json{{std::string(HostInfo::backgroundModesKey), json::array({"bluetooth-central"})}};
}

// Just the exact lower-case words become booleans: "True" or "1" stays text, and boolean() yields
// nothing for it.
json fromEnvironment(const char* text)
{
    std::string s(text);
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    if (!s.empty() && (s.front() == '[' || s.front() == '{')) {
        // A bracketed value that fails to parse, such as "[1,", falls through and is kept as text.
        auto parsed = parseJsonWithinDepth(s);
        if (!parsed.is_discarded())
            return parsed;
    }
    return s;
}

constexpr const char* envPrefix = "VORLEN_HOST_";

} // namespace

std::optional<json> HostInfo::value(std::string_view key)
{
    {
        std::lock_guard lock(state().mutex);
        if (state().override) {
            const auto& o = *state().override;
            auto it = o.find(std::string(key));
            // A key missing from the override ends the search here, with no fall-back to the
            // environment.
            if (it == o.end())
                return std::nullopt;
            return *it;
        }
    }
    auto name = std::string(envPrefix) + std::string(key);
    if (const char* text = std::getenv(name.c_str()))
        return fromEnvironment(text);
    auto built = buildTimeProperties();
    auto it = built.find(std::string(key));
    if (it == built.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> HostInfo::string(std::string_view key)
{
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> HostInfo::boolean(std::string_view key)
{
    auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::vector<std::string>> HostInfo::stringList(std::string_view key)
{
    auto v = value(key);
    if (!v || !v->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    // One item of another type rejects the whole list; an empty array gives an empty list, not
    // nothing.
    for (const auto& item : *v) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

json HostInfo::dictionary()
{
    {
        std::lock_guard lock(state().mutex);
        if (state().override)
            return *state().override;
    }
    json out = buildTimeProperties();
    std::size_t prefixLength = std::strlen(envPrefix);
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        // The prefix is 12 characters long, so VORLEN_HOST_CFBundleVersion=42 has its first '=' at
        // 27: the key is the 15 characters from 12 on, the value "42". An entry with no key
        // between prefix and '=' is skipped.
        if (eq == std::string_view::npos || entry.substr(0, prefixLength) != envPrefix || eq == prefixLength)
            continue;
        out[std::string(entry.substr(prefixLength, eq - prefixLength))] =
            fromEnvironment(std::string(entry.substr(eq + 1)).c_str());
    }
    return out;
}

void HostInfo::setOverride(json properties)
{
    std::lock_guard lock(state().mutex);
    // Anything but an object becomes an empty one, which still counts as set and so leaves lookups
    // with nothing.
    state().override = properties.is_object() ? std::move(properties) : json::object();
}

void HostInfo::clearOverride()
{
    std::lock_guard lock(state().mutex);
    state().override.reset();
}

std::string HostInfo::stampedSdkVersion()
{
    return VORLEN_SDK_VERSION;
}

std::string HostInfo::buildType()
{
#ifdef NDEBUG
    return "release";
#else
    return "debug";
#endif
}

HostInfo::Device HostInfo::device()
{
    {
        std::lock_guard lock(state().mutex);
        if (state().device)
            return *state().device;
    }
    // If uname fails, the fields stay empty, which machine() reports as nothing.
    Device d;
    struct utsname u {};
    if (::uname(&u) == 0) {
        // Each field is zero-terminated within its array; strnlen guards against one that is not.
        auto field = [](const char* f, std::size_t size) { return std::string(f, ::strnlen(f, size)); };
        d.sysname = field(u.sysname, sizeof u.sysname);
        d.release = field(u.release, sizeof u.release);
        d.version = field(u.version, sizeof u.version);
        d.machine = field(u.machine, sizeof u.machine);
        d.nodename = field(u.nodename, sizeof u.nodename);
    }
    return d;
}

void HostInfo::setDeviceOverride(Device device)
{
    std::lock_guard lock(state().mutex);
    // Replaces the facts as a whole: a field left empty here is not filled in from uname.
    state().device = std::move(device);
}

void HostInfo::clearDeviceOverride()
{
    std::lock_guard lock(state().mutex);
    state().device.reset();
}

std::optional<std::string> HostInfo::machine()
{
    auto m = device().machine;
    if (m.empty())
        return std::nullopt;
    return m;
}

std::string HostInfo::operatingSystemVersion()
{
    auto d = device();
    if (d.release.empty())
        return d.sysname;
    return d.sysname + " " + d.release;
}

} // namespace vorlen
