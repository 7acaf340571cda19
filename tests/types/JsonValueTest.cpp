/*
 * Checks that JsonValue, a box around one JSON value, behaves like a plain value: it starts as
 * null, copies in depth, compares by content and can be used after a move.
 */
#include "vorlen/types/JsonValue.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <utility>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(JsonValue, HoldsNullByDefaultAndCopiesDeeply)
{
    EXPECT_TRUE(JsonValue().get().is_null());
    EXPECT_EQ(JsonValue::object().get(), json::object());

    JsonValue original(json{{"a", {{"b", 1}}}});
    JsonValue copy = original;
    // Writing to a nested member shows that the copy shares nothing with the original, even below
    // the top level.
    copy["a"]["b"] = 2;
    EXPECT_EQ(original.get()["a"]["b"], 1);
    EXPECT_EQ(copy.get()["a"]["b"], 2);
    EXPECT_FALSE(copy == original);

    JsonValue assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned.get()["c"] = true;
    EXPECT_FALSE(original.get().contains("c"));
}

TEST(JsonValue, MovedFromBoxStaysUsable)
{
    JsonValue source(json{{"k", "v"}});
    JsonValue target(std::move(source));
    EXPECT_EQ(target.get(), (json{{"k", "v"}}));
    // A moved-from box still holds a value that can be read and written, never a dangling one.
    source.get()["x"] = 1;
    EXPECT_EQ(source.get()["x"], 1);

    JsonValue other;
    other = std::move(target);
    EXPECT_EQ(other.get()["k"], "v");
    const JsonValue& view = other;
    EXPECT_EQ(view["k"], "v");
    const json& asJson = view;
    // Comparing addresses proves that the conversion refers to the held value; a temporary copy
    // would have equal content but another address.
    EXPECT_EQ(&asJson, &view.get());
}

} // namespace
} // namespace vorlen
