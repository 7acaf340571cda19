/*
 * Checks that compactJsonObject writes an object as compact text and gives no value for input it
 * cannot represent faithfully.
 */
#include "vorlen/internal/JsonBody.hpp"
#include "support/DeepJson.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace vorlen;
using nlohmann::json;

TEST(JsonBody, ObjectsWithoutAFaithfulFormGiveNothing)
{
    EXPECT_EQ(compactJsonObject(json{{"a", {1, "b"}}}), R"({"a":[1,"b"]})");
    EXPECT_EQ(compactJsonObject(json::array()), std::nullopt);
    // JSON has no literal for NaN, and a plain dump would silently write null in its place.
    EXPECT_EQ(compactJsonObject(json{{"n", std::nan("")}}), std::nullopt);
    EXPECT_EQ(compactJsonObject(json{{"t", std::string("\xff", 1)}}), std::nullopt);
    // Refused before any recursive walk or dump meets it.
    EXPECT_FALSE(hasJsonForm(test::deeplyNested(100000, json::object())));
    EXPECT_EQ(compactJsonObject(test::deeplyNested(100000, json::object())), std::nullopt);
    // Moderate nesting must still pass.
    EXPECT_TRUE(compactJsonObject(test::deeplyNested(63, json::object())));
}
