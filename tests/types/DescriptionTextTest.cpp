/*
 * Pins the text form of JSON values that the descriptions of events are written in.
 */
#include "vorlen/types/DescriptionText.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(DescriptionText, DictionaryTextForm)
{
    EXPECT_EQ(describeDictionary(json::object()), "[:]");
    EXPECT_EQ(describeDictionary(json{{"mode", "on"}}), "[\"mode\": \"on\"]");
    EXPECT_EQ(describeDictionary(json{{"a", 1}, {"b", {1, "x"}}, {"c", {{"d", true}}}, {"e", nullptr}, {"f", 2.5}}),
              "[\"a\": 1, \"b\": [1, \"x\"], \"c\": [\"d\": true], \"e\": <null>, \"f\": 2.5]");
    // An empty dictionary is [:] when nested too, and binary data shows only its length.
    EXPECT_EQ(describeDictionary(json{{"n", json::object()}, {"p", json::binary({1, 2, 3})}}),
              "[\"n\": [:], \"p\": 3 bytes]");
    // On its own, text has no quotes, unlike inside a dictionary; a whole double keeps its ".0".
    EXPECT_EQ(describePlainValue(json("High")), "High");
    EXPECT_EQ(describePlainValue(json(3.0)), "3.0");
}

} // namespace
} // namespace vorlen
