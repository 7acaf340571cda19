#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>

namespace vorlen {

// A JSON value held in a box, so that a value type can keep one while its header names JSON only by its forward
// declaration. Copies are deep; a default-made box holds null. Reading the value needs <nlohmann/json.hpp>.
class JsonValue {
public:
    JsonValue();
    JsonValue(nlohmann::json value);
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue& operator=(nlohmann::json value);
    ~JsonValue();
    // An empty JSON object.
    static JsonValue object();

    const nlohmann::json& get() const;
    nlohmann::json& get();
    operator const nlohmann::json&() const { return get(); }
    operator nlohmann::json&() { return get(); }

    // Element access as on the value itself; the bodies are compiled where used, with the full JSON type.
    template <typename Key> decltype(auto) operator[](Key&& key) { return get()[std::forward<Key>(key)]; }
    template <typename Key> decltype(auto) operator[](Key&& key) const { return get()[std::forward<Key>(key)]; }

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    // Never null; a moved-from box holds null again.
    std::unique_ptr<nlohmann::json> value_;
};

} // namespace vorlen
