/*
 * Checks that the two readers of JSON values take only the wanted kind and give nothing for a
 * missing key, a null or another type.
 */
#include "core/GlassesPredicates.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

TEST(GlassesPredicates, StrictReaders)
{
    const auto values = nlohmann::json::parse(R"({"padded": " abc ", "blank": "   ", "empty": "", "number": 12,
        "int": 2048, "fraction": 2048.7, "negative": -3.9, "text": "2048", "null": null, "bool": true})");
    struct StringCase {
        const char* key;
        std::optional<std::string> expected;
    };
    // Text of spaces alone counts as none, yet padding around real text is kept.
    const StringCase strings[] = {
        {"padded", " abc "},      {"blank", std::nullopt},   {"empty", std::nullopt},
        {"number", std::nullopt}, {"missing", std::nullopt}, {"null", std::nullopt},
    };
    for (const auto& c : strings)
        EXPECT_EQ(stringValue(values, c.key), c.expected) << c.key;

    struct IntCase {
        const char* key;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut towards zero, so -3.9 gives -3 and not -4; text holding digits is not
    // converted.
    const IntCase ints[] = {
        {"int", 2048},          {"fraction", 2048},        {"negative", -3},       {"text", std::nullopt},
        {"null", std::nullopt}, {"missing", std::nullopt}, {"bool", std::nullopt},
    };
    for (const auto& c : ints)
        EXPECT_EQ(intValue(values, c.key), c.expected) << c.key;
}

} // namespace
} // namespace vorlen::example
