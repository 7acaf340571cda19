#include "vorlen/types/JsonValue.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace vorlen {

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::json>()) {}
JsonValue::JsonValue(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonValue::JsonValue(const JsonValue& other) : value_(std::make_unique<nlohmann::json>(*other.value_)) {}
JsonValue::JsonValue(JsonValue&& other) noexcept : value_(std::make_unique<nlohmann::json>(std::move(*other.value_)))
{
}
JsonValue& JsonValue::operator=(const JsonValue& other)
{
    *value_ = *other.value_;
    return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    *value_ = std::move(*other.value_);
    return *this;
}
JsonValue& JsonValue::operator=(nlohmann::json value)
{
    *value_ = std::move(value);
    return *this;
}
JsonValue::~JsonValue() = default;

JsonValue JsonValue::object()
{
    return JsonValue(nlohmann::json::object());
}

const nlohmann::json& JsonValue::get() const
{
    return *value_;
}
nlohmann::json& JsonValue::get()
{
    return *value_;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    return *a.value_ == *b.value_;
}

} // namespace vorlen
