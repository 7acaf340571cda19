/*
 * Keeps values in one flat map under "category.key" and reports changes synchronously. A write
 * first passes the equality check, then updates the map, and only then notifies, so a callback
 * that reads the store sees the new state. Notification calls the configured hook first and then a
 * snapshot of the listeners. The mutex guards the listener table alone; the values and the hook
 * have no lock.
 */
#include "vorlen/utils/ObservableStore.hpp"

#include "vorlen/utils/RandomUuid.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace vorlen {

std::string ObservableStore::normalizeCategory(std::string_view category)
{
    if (category == "core")
        return std::string(bluetoothCategory);
    return std::string(category);
}

// Both spellings of the category lead to the same entry: "core" and "bluetooth" with key "x" give
// "bluetooth.x".
std::string ObservableStore::path(std::string_view category, std::string_view key)
{
    std::string p = normalizeCategory(category);
    p += '.';
    p += key;
    return p;
}

void ObservableStore::configure(Listener onEmit)
{
    // Held by shared pointer so that notify can keep its own reference: a hook that calls
    // configure does not destroy the function being run.
    onEmit_ = onEmit ? std::make_shared<Listener>(std::move(onEmit)) : nullptr;
}

std::string ObservableStore::addListener(Listener listener)
{
    auto registration = std::make_shared<Registration>();
    registration->callback = std::move(listener);
    auto id = randomUuidString();
    std::lock_guard lock(listenersMutex_);
    listeners_[id] = std::move(registration);
    return id;
}

std::string ObservableStore::addListener(Listener listener, std::weak_ptr<const void> owner)
{
    auto registration = std::make_shared<Registration>();
    registration->callback = std::move(listener);
    registration->owner = std::move(owner);
    // Tells a listener whose owner has died from one registered without an owner, since the weak
    // pointer yields null in both cases.
    registration->owned = true;
    auto id = randomUuidString();
    std::lock_guard lock(listenersMutex_);
    listeners_[id] = std::move(registration);
    return id;
}

void ObservableStore::removeListener(const std::string& id)
{
    // Declared outside the locked block so the callback and whatever it captured are destroyed
    // after the mutex is released; their destructors may then use the listener table.
    std::shared_ptr<Registration> removed;
    {
        std::lock_guard lock(listenersMutex_);
        auto it = listeners_.find(id);
        if (it == listeners_.end())
            return;
        removed = std::move(it->second);
        listeners_.erase(it);
    }
    // A running notification may still hold this registration in its snapshot, and it checks this
    // flag before making the call.
    removed->active.store(false);
}

void ObservableStore::notify(const std::string& category, const nlohmann::json& payload)
{
    if (auto hook = onEmit_)
        (*hook)(category, payload);

    // A snapshot: listeners added meanwhile wait for the next change.
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        // The lock ends with the copying, so callbacks can add or remove listeners without a
        // deadlock.
        std::lock_guard lock(listenersMutex_);
        snapshot.reserve(listeners_.size());
        for (const auto& [id, registration] : listeners_)
            snapshot.push_back(registration);
    }
    for (const auto& registration : snapshot) {
        if (!registration->active.load())
            continue;
        if (registration->owned) {
            auto owner = registration->owner.lock(); // keeps the owner alive during the call
            if (!owner)
                continue;
            registration->callback(category, payload);
        } else {
            registration->callback(category, payload);
        }
    }
}

void ObservableStore::set(std::string_view category, std::string_view key, Value value)
{
    const std::string c = normalizeCategory(category);
    const std::string p = path(c, key);
    auto it = values_.find(p);
    // Kinds that areEqual does not compare, such as null or a single dictionary, are stored and
    // announced on every write, even when unchanged.
    if (it != values_.end() && areEqual(it->second, value))
        return;
    nlohmann::json payload = nlohmann::json::object();
    // The payload carries just the changed key, without its category prefix. It takes a copy
    // because the value is moved into the map on the next line.
    payload[std::string(key)] = value;
    values_.insert_or_assign(p, std::move(value));
    notify(c, payload);
}

void ObservableStore::remove(std::string_view category, std::string_view key)
{
    const std::string c = normalizeCategory(category);
    auto it = values_.find(path(c, key));
    if (it == values_.end())
        return;
    values_.erase(it);
    // Listeners get what is left of the category, not the removed key: removing "a" while "b" is 1
    // sends {"b":1}, and removing the last key sends an empty object.
    notify(c, getCategory(c));
}

std::optional<ObservableStore::Value> ObservableStore::get(std::string_view category, std::string_view key) const
{
    auto it = values_.find(path(category, key));
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

// Applies the same test as set() without writing or notifying; an absent key is never skipped.
bool ObservableStore::wouldSkipSet(std::string_view category, std::string_view key, const Value& value) const
{
    auto it = values_.find(path(category, key));
    return it != values_.end() && areEqual(it->second, value);
}

nlohmann::json ObservableStore::getCategory(std::string_view category) const
{
    // The trailing dot keeps category "blue" from matching "bluetooth.x". Every stored value is
    // scanned, so the cost grows with the whole map.
    const std::string prefix = normalizeCategory(category) + ".";
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [p, value] : values_) {
        if (p.size() >= prefix.size() && p.compare(0, prefix.size(), prefix) == 0)
            out[p.substr(prefix.size())] = value;
    }
    return out;
}

namespace {

bool isStringList(const nlohmann::json& v)
{
    if (!v.is_array())
        return false;
    for (const auto& e : v)
        if (!e.is_string())
            return false;
    return true;
}

// Integers of either signedness count as one kind when they fit 64-bit signed,
// so a value parsed from a message compares equal to the same number written by code.
std::optional<std::int64_t> asInteger(const nlohmann::json& v)
{
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Larger values have no signed counterpart, and the cast would turn them negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::nullopt;
}

} // namespace

bool ObservableStore::isDictionaryList(const Value& value)
{
    if (!value.is_array())
        return false;
    for (const auto& e : value)
        if (!e.is_object())
            return false;
    return true;
}

bool ObservableStore::areEqual(const Value& a, const Value& b)
{
    if (a.is_string() && b.is_string())
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    auto ia = asInteger(a);
    auto ib = asInteger(b);
    // Integers compare with integers only: 1 and 1.0 fall through every case below and count as
    // different.
    if (ia && ib)
        return *ia == *ib;
    if (a.is_boolean() && b.is_boolean())
        return a.get<bool>() == b.get<bool>();
    if (a.is_number_float() && b.is_number_float())
        return a.get<double>() == b.get<double>();
    // Two empty lists are settled here, since an empty list passes as a list of strings too.
    if (isStringList(a) && isStringList(b))
        return a == b;
    if (isDictionaryList(a) && isDictionaryList(b)) {
        // Dictionaries compare by their serialized text. Objects keep their keys sorted, so
        // insertion order does not matter, but a nested 1 and 1.0 differ because they print
        // differently.
        auto ja = toJson(a);
        auto jb = toJson(b);
        if (!ja && !jb)
            return true;
        if (!ja || !jb)
            return false;
        return *ja == *jb;
    }
    return false;
}

std::optional<std::string> ObservableStore::toJson(const Value& value)
{
    try {
        // With its default settings dump() throws on invalid UTF-8 instead of replacing it.
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // for example text that is not valid UTF-8
    }
}

} // namespace vorlen
