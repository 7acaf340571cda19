#include "vorlen/live/wire/BleJsonCompact.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::live::BleJsonCompact {
namespace {

using nlohmann::json;

class BleJsonCompactTest : public ::testing::Test {
protected:
    BleJsonCompactTest() { resetSession(); }
    ~BleJsonCompactTest() override { resetSession(); }
};

TEST_F(BleJsonCompactTest, EncodeTable)
{
    struct Case {
        const char* message;
        const char* expected; // the message itself when not compacted
    };
    const Case cases[] = {
        {R"({"type":"photo_status","requestId":"a1","status":"capturing","timestamp":1700000000000,"kind":"snapshot","source":"button"})",
         R"({"t":"photo_status","r":"a1","s":3,"timestamp":1700000000000,"k":1,"src":1})"},
        {R"({"type":"photo_status","status":"waiting"})", R"({"t":"photo_status","s":"waiting"})"},
        {R"({"type":"photo_status","status":3})", nullptr},
        {R"({"type":"stream_status","status":"streaming"})", R"({"t":"stream_status","s":"streaming"})"},
        {R"({"type":"stream_status","s":1})", nullptr},
        {R"({"type":"stream_status","rch":"x"})", nullptr},
        {R"({"type":"stream_status","kind":1})", nullptr},
        {R"({"type":"stream_status","stats":{"timestamp":5,"width":1280,"kind":"lifecycle"}})",
         R"({"t":"stream_status","st":{"ts":5,"w":1280,"k":0}})"},
        {R"({"type":"stream_status","list":[{"width":1},[{"width":2}],3]})",
         R"({"t":"stream_status","list":[{"w":1},[{"width":2}],3]})"},
        {R"({"type":"stream_status","list":[[{"w":2}]]})", nullptr},
        {R"({"type":"stream_status","nested":{"ts":1}})", nullptr},
        {R"({"type":"battery_status","status":"x"})", nullptr},
        {R"({"type":"photo_status","note":"cs_vid","status":"queued"})", nullptr},
        {R"({"type":"photo_status","stats":{"type":"photo_status","status":"failed"}})",
         R"({"t":"photo_status","st":{"t":"photo_status","s":7}})"},
    };
    for (const auto& c : cases) {
        const auto message = json::parse(c.message);
        EXPECT_EQ(encode(message), c.expected ? json::parse(c.expected) : message) << c.message;
    }
    EXPECT_FALSE(encode(std::string_view("[1]")));
    EXPECT_FALSE(encode(std::string_view("nope")));
}

TEST_F(BleJsonCompactTest, DecodeTable)
{
    markSessionConnected(1'700'000'000'000);
    struct Case {
        const char* message;
        const char* expected; // nullptr: rejected
    };
    const Case cases[] = {
        {R"({"t":"photo_status","r":"a1","s":3,"ts":1500})",
         R"({"type":"photo_status","requestId":"a1","status":"capturing","timestamp":1700000001500})"},
        {R"({"t":"photo_status","ts":"abc"})", R"({"type":"photo_status","timestamp":"abc"})"},
        {R"({"t":"photo_status","ts":"-500"})", R"({"type":"photo_status","timestamp":1699999999500})"},
        {R"({"t":"photo_status","ts":9223372036854775807})",
         R"({"type":"photo_status","timestamp":9223372036854775807})"},
        {R"({"t":"photo_status","ts":1,"timestamp":2})", R"({"type":"photo_status","ts":1,"timestamp":2})"},
        {R"({"t":"photo_status","s":99,"k":1,"aes":4})",
         R"({"type":"photo_status","status":99,"kind":"snapshot","aeStateName":"FLASH_REQUIRED"})"},
        {R"({"t":"battery_status","l":80})", nullptr},
        {R"({"t":""})", nullptr},
        {R"({"t":5})", nullptr},
        {R"({"type":"battery_status","t":5})", R"({"type":"battery_status","t":5})"},
        {R"({"t":"ck","id":"7_1700000000000","c":0,"n":2,"d":"{\"ty"})",
         R"({"type":"ck","id":"7_1700000000000","c":0,"n":2,"d":"{\"ty"})"},
        {R"({"t":"photo_status","x":"cs_pho","s":3})", R"({"t":"photo_status","x":"cs_pho","s":3})"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeIfSupported(json::parse(c.message));
        if (!c.expected)
            EXPECT_FALSE(decoded) << c.message;
        else
            EXPECT_EQ(decoded, json::parse(c.expected)) << c.message;
    }
    resetSession();
    EXPECT_EQ(decodeIfSupported(json::parse(R"({"t":"photo_status","ts":1500})")),
              json::parse(R"({"type":"photo_status","timestamp":1500})"));
}

TEST_F(BleJsonCompactTest, RoundTripKeepsTheMessage)
{
    const auto message = json::parse(R"({"type":"stream_status","requestId":"r","status":"live","timestamp":17,
        "stats":{"droppedFrames":2,"fps":30,"bitrate":1.5,"kind":"snapshot"},"source":"sdk","extra":[{"width":3}]})");
    const auto encoded = encode(message);
    ASSERT_NE(encoded, message);
    EXPECT_EQ(decodeIfSupported(encoded), message);
}

TEST_F(BleJsonCompactTest, ResolvedConfigByHash)
{
    const auto config = json::parse(R"({"w":1280,"h":720,"f":30})");
    const auto full = decodeIfSupported(json{{"t", "stream_status"}, {"resolvedConfig", config}});
    ASSERT_TRUE(full);
    const auto expanded = json::parse(R"({"width":1280,"height":720,"fps":30})");
    EXPECT_EQ((*full)["resolvedConfig"], expanded);
    const auto hash = hashConfig(expanded);
    EXPECT_EQ(hash, fnv1a32Hex(R"({"fps":30,"height":720,"width":1280})"));

    const auto byRef = decodeIfSupported(json{{"t", "stream_status"}, {"rch", hash}});
    EXPECT_EQ(byRef, (json{{"type", "stream_status"}, {"resolvedConfig", expanded}}));
    EXPECT_EQ(decodeIfSupported(json{{"t", "stream_status"}, {"rch", "00000000"}}),
              (json{{"type", "stream_status"}, {"rch", "00000000"}}));
    resetSession();
    EXPECT_EQ(decodeIfSupported(json{{"t", "stream_status"}, {"rch", hash}}),
              (json{{"type", "stream_status"}, {"rch", hash}}));

    // The cache is bounded: the oldest configuration gives way.
    for (int i = 0; i < 40; ++i)
        decodeIfSupported(json{{"t", "stream_status"}, {"resolvedConfig", {{"w", i}}}});
    EXPECT_EQ(resolvedConfigCount(), maxResolvedConfigs);
    EXPECT_EQ(decodeIfSupported(json{{"t", "stream_status"}, {"rch", hashConfig({{"width", 0}})}})->count("rch"), 1u);
    EXPECT_EQ(decodeIfSupported(json{{"t", "stream_status"}, {"rch", hashConfig({{"width", 39}})}})->count("rch"), 0u);
}

TEST_F(BleJsonCompactTest, CanonicalTextAndHash)
{
    EXPECT_EQ(canonicalJsonString(json::parse(R"({"b":"x","a":{"d":true,"c":[1,2]},"e":7})")),
              R"({"a":{"c":null,"d":true},"b":"x","e":7})");
    EXPECT_EQ(canonicalJsonString(json::parse(R"({"q":"say \"hi\"","Z":30.0,"n":-4,"z":null})")),
              R"({"Z":30,"n":-4,"q":"say "hi"","z":null})");
    EXPECT_EQ(canonicalJsonString(json::object()), "{}");
    EXPECT_EQ(fnv1a32Hex(""), "811c9dc5");
    EXPECT_EQ(fnv1a32Hex("a"), "e40c292c");
    EXPECT_EQ(fnv1a32Hex("foobar"), "bf9cf968");
}

} // namespace
} // namespace vorlen::live::BleJsonCompact
