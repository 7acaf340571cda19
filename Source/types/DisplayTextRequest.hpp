#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Composes the dashboard view's text: a status line of placeholders, then the host's content.
struct DashboardContentFormatter {
    static constexpr std::string_view statusHeader = "$TIME12$ $DATE$ $GBATT$";

    // The status line alone for empty content, else the status line, two line feeds and the content unchanged.
    static std::string templateFor(std::string_view content);
};

struct DisplayTextRequest {
    std::string text;
    std::int64_t x;
    std::int64_t y;
    std::int64_t size;

    MessageDictionary dictionary() const;
};

// A display event as the host describes it, passed on unchanged.
struct DisplayEventRequest {
    JsonValue values;
};

struct DashboardPositionRequest {
    std::int64_t height;
    std::int64_t depth;
};

struct DashboardMenuItem {
    std::string title;
    std::string packageName;
    JsonValue values = JsonValue::object();

    // Every entry of values, with "title" and "packageName" from the fields.
    MessageDictionary dictionary() const;
};

struct CalendarEvent {
    std::string title;
    std::optional<std::string> location;
    std::string time;
    double endDate; // seconds since 1970

    MessageDictionary dictionary() const;
};

} // namespace vorlen
