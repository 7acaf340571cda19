/*
 * Pins how loosely typed JSON dictionaries are read into optional C++ values. Scalar conversion
 * comes first, then readers that try several keys in order, list readers and the conditional
 * writer. The common rule is that a value of the wrong type counts as absent, so a keyed reader
 * moves on to its next alias instead of failing.
 */
#include "vorlen/types/DictionaryValues.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlen {
namespace {

using nlohmann::json;

struct IntCase {
    const char* name;
    json value;
    std::optional<std::int64_t> expected;
};

TEST(DictionaryValues, IntValueConvertsNumbersButNeverText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so -2.5 gives -2 and not -3. The range limits are uneven:
    // 2^63 is one above the largest int64, while -2^63 is exactly the smallest. Doubles of this
    // size lie 2048 apart, so -9223372036854777856 is the next one below -2^63 and the nearest
    // that must be refused.
    const IntCase cases[] = {
        {"integer", 42, 42},
        {"negative integer", -7, -7},
        {"float truncates", 2.5, 2},
        {"negative float truncates", -2.5, -2},
        {"float 3.9", 3.9, 3},
        {"true", true, 1},
        {"false", false, 0},
        {"text of digits", "7", std::nullopt},
        {"null", nullptr, std::nullopt},
        {"list", json::array({1}), std::nullopt},
        {"dictionary", json::object({{"a", 1}}), std::nullopt},
        {"NaN", nan, std::nullopt},
        {"infinity", inf, std::nullopt},
        {"minus infinity", -inf, std::nullopt},
        {"2^63 is out of range", 9223372036854775808.0, std::nullopt},
        {"-2^63 is in range", -9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {"below -2^63", -9223372036854777856.0, std::nullopt},
        {"unsigned above int64", json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {"unsigned in range", json(std::uint64_t{5}), 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValue(c.value), c.expected) << c.name;
    }
    EXPECT_EQ(intValue(nullptr), std::nullopt);
}

TEST(DictionaryValues, DoubleValueConvertsNumbersButNeverText)
{
    EXPECT_EQ(doubleValue(json(3)), 3.0);
    EXPECT_EQ(doubleValue(json(1.25)), 1.25);
    EXPECT_EQ(doubleValue(json(false)), 0.0);
    EXPECT_EQ(doubleValue(json(true)), 1.0);
    EXPECT_EQ(doubleValue(json("3.5")), std::nullopt);
    EXPECT_EQ(doubleValue(json(nullptr)), std::nullopt);
    EXPECT_EQ(doubleValue(nullptr), std::nullopt);
}

TEST(DictionaryValues, KeyedReadersTryAliasesInOrder)
{
    const json d = {{"int", 5},
                    {"text", "hello"},
                    {"empty", ""},
                    {"blanks", "   "},
                    {"padded", " x "},
                    {"null", nullptr},
                    {"textTrue", "true"},
                    {"zero", 0},
                    {"two", 2},
                    {"half", 0.5},
                    {"textFalse", "false"},
                    {"flag", true},
                    {"nbsp", "\xC2\xA0\xE2\x80\xA8\t"}};

    // The number under "int" is skipped, not turned into "5", and the search goes on to "text".
    EXPECT_EQ(stringValue(d, "int", "text"), "hello");
    // An empty string is still a string, so it ends the search; nonEmptyStringValue is the reader
    // that passes over blanks.
    EXPECT_EQ(stringValue(d, "empty", "text"), "");
    EXPECT_EQ(stringValue(d, {"missing", "null", "int"}), std::nullopt);
    EXPECT_EQ(stringValue(d, DictionaryKeys{}), std::nullopt);

    // Blankness is judged on trimmed text, but the result keeps its own spaces.
    EXPECT_EQ(nonEmptyStringValue(d, "blanks", "padded"), " x ");
    // The bytes are a no-break space (U+00A0), a line separator (U+2028) and a tab, so trimming
    // ASCII blanks alone would not pass here.
    EXPECT_EQ(nonEmptyStringValue(d, "nbsp", "empty"), std::nullopt) << "Unicode separators count as blank";

    // The text "true" is no boolean, so the reader goes on to "zero", where the number 0 gives
    // false.
    EXPECT_EQ(boolValue(d, "textTrue", "zero"), false);
    EXPECT_EQ(boolValue(d, "two"), true);
    // Numbers are compared with zero before any truncation; cutting 0.5 to 0 first would give
    // false.
    EXPECT_EQ(boolValue(d, "half"), true);
    EXPECT_EQ(boolValue(d, "textFalse"), std::nullopt);
    EXPECT_EQ(boolValue(d, {"null", "flag"}), true);
    EXPECT_EQ(boolValue(d, std::vector<std::string>{"missing"}), std::nullopt);

    // A key holding null counts as present here, although the value readers skip it.
    EXPECT_TRUE(hasAnyKey(d, "missing", "null"));
    EXPECT_FALSE(hasAnyKey(d, "missing"));
    EXPECT_FALSE(hasAnyKey(d, DictionaryKeys{}));

    EXPECT_EQ(optionalStringValue(d, "missing"), std::nullopt);
    EXPECT_EQ(optionalStringValue(d, "int", "text"), "hello");
    EXPECT_EQ(optionalBoolValue(d, "missing"), std::nullopt);
    EXPECT_EQ(optionalBoolValue(d, "zero"), false);

    // "half" is the first numeric entry and truncates to 0. That 0 is a real result, so "int" with
    // its 5 is not reached.
    EXPECT_EQ(optionalIntValue(d, "text", "half", "int"), 0);
    EXPECT_EQ(optionalIntValue(d, "text", "int"), 5);
    EXPECT_EQ(optionalIntValue(d, "text"), std::nullopt);
    EXPECT_EQ(optionalIntValue(d, "missing"), std::nullopt);
}

TEST(DictionaryValues, ListReadersRejectMixedLists)
{
    const json d = {{"names", {"a", "b"}},
                    {"mixed", {"a", 1}},
                    {"null", nullptr},
                    {"dicts", {{{"a", 1}}, json::object()}},
                    {"mixedDicts", {{{"a", 1}}, 2}}};

    EXPECT_EQ(stringListValue(d, "names"), (std::vector<std::string>{"a", "b"}));
    // One element of the wrong type empties the whole result; the good "a" is not returned alone.
    EXPECT_TRUE(stringListValue(d, "mixed").empty());
    EXPECT_TRUE(stringListValue(d, "missing").empty());
    // The optional list readers tell two cases apart: a key holding null gives a present but empty
    // list, a missing key gives no list.
    EXPECT_EQ(optionalStringListValue(d, "null"), std::vector<std::string>{});
    EXPECT_EQ(optionalStringListValue(d, "missing"), std::nullopt);

    EXPECT_EQ(dictionaryListValue(d, "dicts").size(), 2u);
    EXPECT_TRUE(dictionaryListValue(d, "mixedDicts").empty());
    EXPECT_EQ(optionalDictionaryListValue(d, "null"), std::vector<json>{});
    EXPECT_EQ(optionalDictionaryListValue(d, "missing"), std::nullopt);
}

TEST(DictionaryValues, PutIfNotNilKeepsEarlierEntryForAbsentValue)
{
    json d = {{"k", 1}};
    putIfNotNil(d, "k", std::optional<int>{});
    EXPECT_EQ(d["k"], 1);
    // A null pointer means no value and leaves the entry alone, whereas the pointer to a JSON null
    // further down is a value and gets written.
    putIfNotNil(d, "k", static_cast<const json*>(nullptr));
    EXPECT_EQ(d["k"], 1);
    putIfNotNil(d, "k", std::optional<std::string>{"x"});
    EXPECT_EQ(d["k"], "x");
    const json null = nullptr;
    putIfNotNil(d, "n", &null);
    EXPECT_TRUE(d.contains("n"));
}

TEST(DictionaryValues, NonDictionaryReadsAsEmpty)
{
    // An array has no keys, so the readers must treat it as an empty dictionary instead of
    // throwing.
    const json notObject = json::array({1, 2});
    EXPECT_EQ(stringValue(notObject, "a"), std::nullopt);
    EXPECT_FALSE(hasAnyKey(notObject, "a"));
    EXPECT_TRUE(stringListValue(notObject, "a").empty());
}

} // namespace
} // namespace vorlen
