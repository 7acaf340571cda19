/*
 * Checks the dashboard text template and the dictionaries built from display requests, menu items
 * and calendar events, above all which optional members are written.
 */
#include "vorlen/types/DisplayTextRequest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(DashboardContentFormatter, StatusLineThenContent)
{
    EXPECT_EQ(DashboardContentFormatter::templateFor(""), "$TIME12$ $DATE$ $GBATT$");
    // Content is not trimmed, so one space still adds the blank line and itself.
    EXPECT_EQ(DashboardContentFormatter::templateFor(" "), "$TIME12$ $DATE$ $GBATT$\n\n ");
}

TEST(DisplayRequests, DictionaryForms)
{
    EXPECT_EQ((DisplayTextRequest{"hi", -5, -1, 20}.dictionary()),
              (json{{"text", "hi"}, {"x", -5}, {"y", -1}, {"size", 20}}));

    // The item's own title replaces the one in its extra values, while "running" is carried over.
    const DashboardMenuItem withValues{"Mail", "com.mail", json{{"title", "Other"}, {"running", true}}};
    EXPECT_EQ(withValues.dictionary(), (json{{"title", "Mail"}, {"packageName", "com.mail"}, {"running", true}}));
    EXPECT_EQ((DashboardMenuItem{"A", "b"}.dictionary().size()), 2u);

    EXPECT_EQ((CalendarEvent{"Meet", std::nullopt, "10:00", 1.5}.dictionary()),
              (json{{"title", "Meet"}, {"time", "10:00"}, {"endDate", 1.5}}));
    // An empty location is written, unlike the absent one above.
    EXPECT_EQ((CalendarEvent{"Meet", "", "10:00", 1.5}.dictionary().at("location")), "");
}

} // namespace
} // namespace vorlen
