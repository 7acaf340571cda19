#include "vorlen/types/StreamControllerProbe.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlen {
namespace {

using nlohmann::json;

json probe()
{
    return {{"type", "stream_controller_probe"},
            {"protocolVersion", 1},
            {"controllerId", StreamControllerProbe::controllerId()},
            {"streamId", "s1"},
            {"probeId", "p1"}};
}

TEST(StreamControllerProbe, ControllerIdIsOneUpperCaseVersion4UuidPerProcess)
{
    const auto& id = StreamControllerProbe::controllerId();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
        }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(StreamControllerProbe::controllerId(), id);
}

TEST(StreamControllerProbe, AnswersOnlyAWellFormedProbeForThisController)
{
    auto withExtra = probe();
    withExtra["timestamp"] = 123;
    const auto answer = StreamControllerProbe::response(withExtra);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (json{{"type", "stream_controller_response"},
                             {"protocolVersion", 1},
                             {"controllerId", StreamControllerProbe::controllerId()},
                             {"streamId", "s1"},
                             {"probeId", "p1"}}));
    EXPECT_TRUE((*answer)["protocolVersion"].is_number_integer());

    std::string lower = StreamControllerProbe::controllerId();
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* key;
        std::optional<json> value; // absent removes the key
        bool answered;
    };
    const Case cases[] = {
        {"protocolVersion", json(1.0), true},
        {"protocolVersion", json(2), false},
        {"protocolVersion", json(0), false},
        {"protocolVersion", json(1.5), false},
        {"protocolVersion", json(true), false},
        {"protocolVersion", json("1"), false},
        {"protocolVersion", std::nullopt, false},
        {"controllerId", json("8C6A3E0B-0000-4000-8000-000000000000"), false},
        {"controllerId", json(lower), false},
        {"controllerId", std::nullopt, false},
        {"streamId", json(""), false},
        {"streamId", json(7), false},
        {"streamId", std::nullopt, false},
        {"probeId", json(""), false},
        {"probeId", std::nullopt, false},
        {"type", std::nullopt, true}, // the dispatcher tests the type, not the answer
    };
    for (const auto& c : cases) {
        auto body = probe();
        if (c.value) {
            body[c.key] = *c.value;
        } else {
            body.erase(c.key);
        }
        EXPECT_EQ(StreamControllerProbe::response(body).has_value(), c.answered) << body.dump();
    }
    EXPECT_FALSE(StreamControllerProbe::response(json()));
    EXPECT_FALSE(StreamControllerProbe::response(json::array()));
}

} // namespace
} // namespace vorlen
