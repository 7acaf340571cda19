/*
 * Checks the limit of 64 nesting levels, both on values already in memory and on text being
 * parsed, and the optional handling of integers too wide for 64 bits. A refused text leaves a
 * discarded value, and readJson's tooDeep flag tells excess depth from plain bad syntax.
 */
#include "vorlen/platform/JsonLimits.hpp"
#include "support/DeepJson.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace vorlen;
using nlohmann::json;

TEST(JsonDepth, CountsContainersWithoutRecursion)
{
    EXPECT_EQ(jsonDepth(json(3)), 0u);
    EXPECT_EQ(jsonDepth(json::array()), 1u);
    // The object, the array under "a" and the array inside it make 3; scalars add no level.
    EXPECT_EQ(jsonDepth(json{{"a", {1, {2, 3}}}, {"b", 1}}), 3u);
    EXPECT_FALSE(nestsTooDeeply(test::deeplyNested(63)));
    EXPECT_TRUE(nestsTooDeeply(test::deeplyNested(64)));
    // Far past the limit: counting stops early and the stack is never at risk.
    EXPECT_TRUE(nestsTooDeeply(test::deeplyNested(200000, json::object())));
}

TEST(ReadJson, RefusesDocumentsDeeperThanTheLimitAndReadsTheRest)
{
    struct Case {
        std::string text;
        bool ok;
        bool tooDeep;
    };
    // The run of 100000 open brackets is also unterminated, but it must be reported as too deep,
    // since the limit is reached long before the text ends.
    for (const auto& c : std::vector<Case>{{test::deeplyNestedText(64), true, false},
                                           {test::deeplyNestedText(65), false, true},
                                           {test::deeplyNestedText(100000), false, true},
                                           {std::string(100000, '['), false, true},
                                           {"{\"a\": [1, 2", false, false},
                                           {std::string("\"\xff\""), false, false},
                                           {"[1] x", false, false}}) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto read = readJson(c.text);
        EXPECT_EQ(read.ok(), c.ok);
        EXPECT_EQ(read.tooDeep, c.tooDeep);
        EXPECT_EQ(read.value.is_discarded(), !c.ok);
        EXPECT_EQ(parseJsonWithinDepth(c.text).is_discarded(), !c.ok);
        if (c.tooDeep) {
            EXPECT_EQ(read.error, "nests deeper than 64 levels");
        }
    }
    EXPECT_EQ(readJson("{\"a\":[1,\"b\"]}").value, (json{{"a", {1, "b"}}}));
}

TEST(ReadJson, WideIntegerLiteralsReadAsNaNOnlyWhenAsked)
{
    // The first literal is one below INT64_MIN and the second is 2^64, one above UINT64_MAX. The
    // third is INT64_MIN itself, which still fits and must stay exact. The last two are not
    // integer literals, so the option leaves them alone.
    const std::string text = R"([-9223372036854775809, 18446744073709551616, -9223372036854775808, 1.5, 2e3])";
    auto plain = readJson(text).value;
    EXPECT_EQ(plain[0].get<double>(), -9223372036854775808.0); // the rounded double nlohmann gives
    auto strict = readJson(text, JsonReadOptions{.refuseWideIntegers = true}).value;
    EXPECT_TRUE(std::isnan(strict[0].get<double>()));
    EXPECT_TRUE(std::isnan(strict[1].get<double>()));
    EXPECT_EQ(strict[2].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(strict[3].get<double>(), 1.5);
    EXPECT_EQ(strict[4].get<double>(), 2000.0);
}
