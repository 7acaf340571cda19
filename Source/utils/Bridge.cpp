/*
 * Delivers named JSON events to the registered sinks. sendTypedMessage() normalises the body,
 * refuses one that nests too deeply, traces it and passes it to dispatchEvent(), which calls the
 * sinks on the main thread, directly or by a posted task. The registry is guarded by one mutex,
 * held only to change or copy it and not while sinks run. Sinks may therefore send events or
 * change registrations themselves.
 */
#include "vorlen/utils/Bridge.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/BleTraceLogger.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace vorlen {

// Shared by the registry and by deliveries under way, so an entry can outlive its removal.
// `active` is atomic because removal may happen on another thread than delivery.
struct Bridge::SinkEntry {
    EventSink callback;
    std::weak_ptr<const void> owner;
    // Tells a sink without an owner from one whose owner has gone, as locking the weak pointer
    // gives null in both cases.
    bool owned = false;
    std::atomic<bool> active{true};

    void deliver(const std::string& name, const nlohmann::json& body) const
    {
        VORLEN_ASSERT_MAIN_THREAD("Bridge event delivery");
        if (!active.load())
            return;
        if (owned) {
            auto alive = owner.lock(); // keeps the owner alive while its sink runs
            if (!alive)
                return;
            callback(name, body);
        } else {
            callback(name, body);
        }
    }
};

namespace {

std::mutex& eventSinkLock()
{
    static std::mutex lock;
    return lock;
}

using SinkMap = std::map<std::string, std::shared_ptr<void>>;

// Objects destroyed at exit after the sinks (the runtime's services among them) still log: once the sinks are gone
// their lines reach none.
std::atomic<bool> sinksDestroyed{false};
// Its destructor raises a flag that lives outside the object, so the flag can still be read when
// the map is gone.
struct EventSinks {
    SinkMap map;
    EventSinks() = default;
    EventSinks(const EventSinks&) = delete;
    EventSinks& operator=(const EventSinks&) = delete;
    ~EventSinks() { sinksDestroyed.store(true); }
};

// The sinks, or nothing once they are destroyed at exit. Called under eventSinkLock().
SinkMap* eventSinksStorage()
{
    static EventSinks sinks;
    return sinksDestroyed.load() ? nullptr : &sinks.map;
}

// A depth rather than a flag, because a sink may send another event: the count goes 1, 2, then
// back to 1, and isDelivering() stays true until the outer sink returns. Other threads have their
// own count.
thread_local int deliveryDepth = 0;

// Counts the sinks running on this thread, also when one throws.
struct Delivering {
    Delivering() { ++deliveryDepth; }
    ~Delivering() { --deliveryDepth; }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;
};

} // namespace

bool Bridge::isDelivering()
{
    return deliveryDepth > 0;
}

// An existing sink with the same id is replaced, so a second initialize() takes over from the
// first.
void Bridge::setEventSink(const std::string& id, std::shared_ptr<SinkEntry> entry)
{
    // Held here so that the old entry, when this is its last reference, is destroyed after the
    // lock is released. Destroying a callback can run foreign code, which would deadlock if it
    // came back to the registry.
    std::shared_ptr<void> replaced;
    {
        std::lock_guard lock(eventSinkLock());
        auto* sinks = eventSinksStorage();
        if (!sinks)
            return;
        auto& slot = (*sinks)[id];
        replaced = std::move(slot);
        slot = std::move(entry);
    }
    if (replaced)
        static_cast<SinkEntry*>(replaced.get())->active.store(false);
}

// Copies the pointers so that delivery needs no lock. The order is that of the ids, not of
// registration.
std::vector<std::shared_ptr<Bridge::SinkEntry>> Bridge::currentEventSinks()
{
    std::vector<std::shared_ptr<SinkEntry>> out;
    std::lock_guard lock(eventSinkLock());
    const auto* sinks = eventSinksStorage();
    if (!sinks)
        return out;
    out.reserve(sinks->size());
    for (const auto& [id, entry] : *sinks)
        out.push_back(std::static_pointer_cast<SinkEntry>(entry));
    return out;
}

void Bridge::initialize(EventSink callback)
{
    auto entry = std::make_shared<SinkEntry>();
    entry->callback = std::move(callback);
    setEventSink(std::string(defaultEventSinkId), std::move(entry));
}

std::string Bridge::addEventSink(EventSink callback)
{
    auto entry = std::make_shared<SinkEntry>();
    entry->callback = std::move(callback);
    auto id = randomUuidString();
    setEventSink(id, std::move(entry));
    return id;
}

std::string Bridge::addEventSink(EventSink callback, std::weak_ptr<const void> owner)
{
    auto entry = std::make_shared<SinkEntry>();
    entry->callback = std::move(callback);
    entry->owner = std::move(owner);
    entry->owned = true;
    auto id = randomUuidString();
    setEventSink(id, std::move(entry));
    return id;
}

void Bridge::removeEventSink(const std::string& id)
{
    std::shared_ptr<void> removed;
    {
        std::lock_guard lock(eventSinkLock());
        auto* sinks = eventSinksStorage();
        if (!sinks)
            return;
        auto it = sinks->find(id);
        if (it == sinks->end())
            return;
        removed = std::move(it->second);
        sinks->erase(it);
    }
    // Events already posted still hold this entry; clearing the flag makes them pass it by. A
    // callback that is already running is not waited for.
    static_cast<SinkEntry*>(removed.get())->active.store(false);
}

void Bridge::resetForTesting()
{
    SinkMap old;
    {
        std::lock_guard lock(eventSinkLock());
        if (auto* sinks = eventSinksStorage())
            old.swap(*sinks);
    }
    for (auto& [id, entry] : old)
        static_cast<SinkEntry*>(entry.get())->active.store(false);
}

bool Bridge::isAudioPayloadEvent(std::string_view name)
{
    return name == "mic_pcm" || name == "mic_lc3";
}

// "log" must be left out, because tracing sends a "log" event and would otherwise go on without
// end. The audio events are left out as well; other bodies are returned whole and sanitised by the
// logger.
std::optional<nlohmann::json> Bridge::tracePayloadForTypedMessage(std::string_view name, const nlohmann::json& body)
{
    if (name == "log" || isAudioPayloadEvent(name))
        return std::nullopt;
    return body;
}

void Bridge::sendTypedMessage(std::string_view name, nlohmann::json body)
{
    // Anything but an object becomes an empty one, since "type" is set by key below.
    if (!body.is_object())
        body = nlohmann::json::object();
    const std::string eventName(name);
    // Every sink, the trace and the store walk a body recursively; a peer's message this deep never reaches them.
    if (nestsTooDeeply(body)) {
        // This comes back through sendTypedMessage(), but with a flat body that passes the check,
        // so it ends after one round.
        log("Refused " + eventName + " event: its body nests deeper than " + std::to_string(maxJsonDepth) + " levels");
        return;
    }
    // Overwrites a "type" the caller may have put in the body.
    body["type"] = eventName;
    // Traced before dispatch, so on the main thread the sinks receive the "log" line ahead of the
    // event it describes.
    if (auto payload = tracePayloadForTypedMessage(eventName, body)) {
        // The trace format fixes this file, selector and line for every event dispatch; they are not this code's.
        BleTraceLogger::logMap("phone_to_app", "sdk_event_dispatch", eventName, *payload, std::nullopt,
                               "VorlenBluetoothSDK/Bridge.cpp", "sendTypedMessage(_:body:)", 747, true);
    }
    dispatchEvent(eventName, body);
}

void Bridge::dispatchEvent(const std::string& name, const nlohmann::json& body)
{
    auto sinks = currentEventSinks();
    // Leaves before the runtime is asked for, which also covers lines logged at exit once the
    // sinks are destroyed.
    if (sinks.empty())
        return;
    auto& runtime = Runtime::shared();
    // On the main thread the sinks have run by the time this returns; from other threads the call
    // returns without waiting for them.
    if (runtime.isMain()) {
        Delivering delivering;
        for (const auto& sink : sinks)
            sink->deliver(name, body);
        return;
    }
    // The task owns copies of the name and body, as the caller's may be gone when it runs. The
    // sinks are those registered at the time of the call: later ones miss the event, and removed
    // ones are skipped by deliver().
    runtime.post([sinks = std::move(sinks), name, body] {
        Delivering delivering;
        for (const auto& sink : sinks)
            sink->deliver(name, body);
    });
}

void Bridge::log(std::string_view message)
{
    Log::write(LogLevel::info, Log::kitSubsystem, "Bridge", message);
    // The app's console shows the same line the system log got.
    sendTypedMessage("log", nlohmann::json{{"message", escapeControlCharacters(message)}});
}

} // namespace vorlen
