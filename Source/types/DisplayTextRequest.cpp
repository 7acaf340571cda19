#include "vorlen/types/DisplayTextRequest.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

std::string DashboardContentFormatter::templateFor(std::string_view content)
{
    if (content.empty()) {
        return std::string(statusHeader);
    }
    return std::string(statusHeader) + "\n\n" + std::string(content);
}

MessageDictionary DisplayTextRequest::dictionary() const
{
    return {{"text", text}, {"x", x}, {"y", y}, {"size", size}};
}

MessageDictionary DashboardMenuItem::dictionary() const
{
    MessageDictionary out = values.get().is_object() ? values.get() : MessageDictionary::object();
    out["title"] = title;
    out["packageName"] = packageName;
    return out;
}

MessageDictionary CalendarEvent::dictionary() const
{
    MessageDictionary out = {{"title", title}, {"time", time}, {"endDate", endDate}};
    putIfNotNil(out, "location", location);
    return out;
}

} // namespace vorlen
