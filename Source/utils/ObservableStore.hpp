#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorlen {

// The in-memory key-value map under the kit-wide state store. Values live under
// "category.key"; a write of a value equal to the held one does nothing, every
// other write or removal tells the hook and the listeners at once, on the
// writer's thread. The map itself is main-thread state and takes no lock.
class ObservableStore {
public:
    // Loosely typed value; a JSON null is the explicit null marker, an absent key is std::nullopt.
    using Value = nlohmann::json;
    // Receives the normalized category and the payload (a dictionary).
    using Listener = std::function<void(const std::string& category, const nlohmann::json& payload)>;

    static constexpr std::string_view bluetoothCategory = "bluetooth";

    // "core" is the older name of "bluetooth"; every other text comes back unchanged.
    static std::string normalizeCategory(std::string_view category);

    ObservableStore() = default;
    ObservableStore(const ObservableStore&) = delete;
    ObservableStore& operator=(const ObservableStore&) = delete;

    void configure(Listener onEmit);

    // Registers a listener under a fresh identifier. With an owner, the listener
    // is skipped once the owner is gone, so it never reaches a destroyed object.
    std::string addListener(Listener listener);
    std::string addListener(Listener listener, std::weak_ptr<const void> owner);
    // After this returns the listener is never called again, not even by a
    // notification that is running at the time.
    void removeListener(const std::string& id);

    void set(std::string_view category, std::string_view key, Value value);
    void remove(std::string_view category, std::string_view key);
    std::optional<Value> get(std::string_view category, std::string_view key) const;
    bool wouldSkipSet(std::string_view category, std::string_view key, const Value& value) const;
    // All values of the category keyed without the prefix; an empty object when there are none.
    nlohmann::json getCategory(std::string_view category) const;

    // The store's equality rule: strings, integers, booleans, doubles, lists of
    // strings and lists of dictionaries compare; anything else never is equal.
    static bool areEqual(const Value& a, const Value& b);
    // A list whose every element is a dictionary (an empty list counts).
    static bool isDictionaryList(const Value& value);

private:
    struct Registration {
        Listener callback;
        std::weak_ptr<const void> owner;
        bool owned = false;
        std::atomic<bool> active{true};
    };

    static std::optional<std::string> toJson(const Value& value);
    static std::string path(std::string_view category, std::string_view key);
    void notify(const std::string& category, const nlohmann::json& payload);

    std::unordered_map<std::string, Value> values_;
    std::shared_ptr<Listener> onEmit_;
    mutable std::mutex listenersMutex_;
    std::map<std::string, std::shared_ptr<Registration>> listeners_;
};

} // namespace vorlen
