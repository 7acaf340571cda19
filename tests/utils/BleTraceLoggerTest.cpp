/*
 * Checks the one-line trace that BleTraceLogger writes for a message: its fields, how the type is
 * found, what is hidden in the payload and where long payloads are cut. The fixture captures the
 * log and the lines forwarded over the bridge, so a test logs a message and then inspects the
 * text. logJson and logMap differ in two ways that matter here: logJson looks for the type in the
 * body as given and skips quiet types, while logMap searches the sanitised body and writes those
 * types too.
 */
#include "vorlen/utils/BleTraceLogger.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/DeepJson.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace vorlen;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Gathers the trace output of one test. GoogleTest builds a new fixture for each test, so captured
// lines do not carry over.
class TraceLines : public ::testing::Test {
protected:
    // Picks the trace lines out of everything captured, in log order, and checks their subsystem
    // on the way.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& e : logs.entries())
            if (e.category == "VorlenBleTrace") {
                EXPECT_EQ(e.subsystem, "com.vorlen.bluetoothsdk");
                out.push_back(e.message);
            }
        return out;
    }
    // Returns the line of a test that logs exactly once. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value, so an empty log has to yield an empty string here.
    std::string only()
    {
        auto l = lines();
        EXPECT_EQ(l.size(), 1u);
        return l.empty() ? std::string() : l.front();
    }
    // The payload field of the single line.
    std::string payload()
    {
        auto line = only();
        auto at = line.find(" payload=");
        // The payload is the last field, so it runs to the end of the line; 9 is the length of "
        // payload=".
        return at == std::string::npos ? std::string() : line.substr(at + 9);
    }
    // Logs a body with fixed direction, layer and source. With no type given, the logger has to
    // work it out from the body.
    void map(const json& body, std::optional<std::string> type = std::nullopt)
    {
        BleTraceLogger::logMap("glasses_to_phone", "sdk_ble_event", std::move(type), body, std::nullopt, "Mod/File.cpp",
                               "fn()", 1);
    }

    // Members are built in this order, and it matters: loop refers into env, and forwarded refers
    // into bridge, so each owner must come first.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    vorlen::testing::BridgeRecorder bridge;
    std::vector<std::string>& forwarded = bridge.logs();
};

} // namespace

TEST_F(TraceLines, LineHasEveryFieldInOrderAndReachesTheApp)
{
    const json body{{"type", "wifi_status"}, {"ssid", "home net"}};
    // The 42 is passed through as given and not measured from the body. The payload keys come out
    // sorted, ssid before type, because nlohmann::json keeps objects in key order.
    BleTraceLogger::logJson("phone_to_glasses", "sdk_ble_command", &body, 42, "VorlenBluetoothSDK/Live.cpp", "send(_:)",
                            120);
    const std::string expected = "BLE_TRACE direction=phone_to_glasses layer=sdk_ble_command "
                                 "source=send(_:)(VorlenBluetoothSDK/Live.cpp:120) type=wifi_status bytes=42 "
                                 "payload={\"ssid\":\"home net\",\"type\":\"wifi_status\"}";
    EXPECT_EQ(only(), expected);
    EXPECT_EQ(forwarded, std::vector<std::string>{expected});
}

TEST_F(TraceLines, NoByteCountLeavesTheFieldOutAndForwardingCanBeOff)
{
    // The last argument turns forwarding off; the line is still written to the log.
    BleTraceLogger::logMap("phone_app", "sdk_version_request", std::string("version_info"), json{{"stage", "sent"}},
                           std::nullopt, "M/F.cpp", "f()", 7, false);
    EXPECT_EQ(only(), "BLE_TRACE direction=phone_app layer=sdk_version_request source=f()(M/F.cpp:7) "
                      "type=version_info payload={\"stage\":\"sent\"}");
    EXPECT_TRUE(forwarded.empty());
}

TEST_F(TraceLines, AbsentPayloadWritesNullTypeAndPayloadButKeepsTheCount)
{
    // A null body pointer is allowed: type and payload are both written as null, but the byte
    // count is kept.
    BleTraceLogger::logJson("d", "l", nullptr, 5, "M/F.cpp", "f()", 1);
    EXPECT_THAT(only(), HasSubstr(" type=null bytes=5 payload=null"));
}

// One body and the type expected from it; the name becomes part of the test's name.
struct TypeCase {
    const char* name;
    json body;
    std::string type;
};

class TraceType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TraceType, IsFoundInTypeOrInTheCommandForm)
{
    EXPECT_EQ(BleTraceLogger::extractType(GetParam().body), GetParam().type);
}

// A type that is non-empty text wins. Otherwise the text under C decides: a JSON object with a
// type gives that type, sr_log gives q417:sr_log, other non-empty text gives q417, and an empty
// one gives unknown. The lambda supplies the test names, which GoogleTest requires to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TraceType,
                         ::testing::Values(TypeCase{"plainType", json{{"type", "photo_response"}}, "photo_response"},
                                           TypeCase{"emptyTypeNoC", json{{"type", ""}}, "unknown"},
                                           TypeCase{"neither", json{{"x", 1}}, "unknown"},
                                           TypeCase{"typeNotText", json{{"type", 3}}, "unknown"},
                                           TypeCase{"srLog", json{{"C", "sr_log"}}, "q417:sr_log"},
                                           TypeCase{"bareCommand", json{{"C", "cs_hrt"}}, "q417"},
                                           TypeCase{"emptyC", json{{"C", ""}}, "unknown"},
                                           TypeCase{"jsonC", json{{"C", R"({"type":"wifi_status","password":"x"})"}},
                                                    "wifi_status"},
                                           TypeCase{"jsonListC", json{{"C", R"([1,2])"}}, "q417"},
                                           TypeCase{"jsonCWithoutType", json{{"C", R"({"a":1})"}}, "q417"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceLines, CommandFormIsSanitisedInsideItsJsonText)
{
    map(json{{"C", R"({"type":"wifi_status","password":"hunter2","ssid":"n"})"}});
    auto p = json::parse(payload());
    EXPECT_THAT(only(), HasSubstr(" type=wifi_status "));
    // C is still text after sanitising, so it needs a second parse. The inner password is replaced
    // and the other inner fields survive.
    auto inner = json::parse(p["C"].get<std::string>());
    EXPECT_EQ(inner, (json{{"type", "wifi_status"}, {"password", "<redacted>"}, {"ssid", "n"}}));
    EXPECT_THAT(only(), Not(HasSubstr("hunter2")));
}

TEST_F(TraceLines, BareCommandsAreHiddenExceptSrLog)
{
    // A command that is not JSON is replaced as a whole, since it has no keys to judge it by;
    // sr_log is the one shown in clear.
    map(json{{"C", "cs_hrt"}});
    map(json{{"C", "sr_log"}});
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_THAT(l[0], HasSubstr("type=q417 payload={\"C\":\"<non-json C payload>\"}"));
    EXPECT_THAT(l[1], HasSubstr("type=q417:sr_log payload={\"C\":\"sr_log\"}"));
}

TEST_F(TraceLines, EmptyCommandIsUnknownForJsonButQ417ForMapsWhichSearchTheSanitisedForm)
{
    const json body{{"C", ""}};
    // The same body gives two types. logJson sees the empty C and reports unknown, whereas logMap
    // searches after sanitising, when C already holds the placeholder text and therefore counts as
    // a command.
    BleTraceLogger::logJson("d", "l", &body, std::nullopt, "M/F.cpp", "f()", 1);
    map(body);
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_THAT(l[0], HasSubstr(" type=unknown "));
    EXPECT_THAT(l[1], HasSubstr(" type=q417 "));
}

TEST_F(TraceLines, SensitiveKeysAreRedactedBySubstringWhateverTheirValue)
{
    // Keys are matched by part of their name and without regard to case, so author and bypassMode
    // are hidden as well. The kind of value makes no difference: the boolean and the nested object
    // are replaced by the same text.
    map(json{{"Authorization", "Bearer abc"},
             {"userEmail", "a@b.c"},
             {"serialNumber", "SN1"},
             {"author", "me"},
             {"bypassMode", true},
             {"secrets", {{"nested", "x"}}},
             {"authToken", "t1"},
             {"coreToken", "t2"},
             {"hotspot_password", "p"},
             {"streamUrl", "rtmp://host/live/publishkey"},
             {"pairing_code", "482913"},
             {"webhookUrl", "https://user:pw@hooks.example/x"},
             {"uploadUrl", "https://up.example/?sig=abc"},
             {"pairingCode", "482913"},
             {"ssid", "visible"}});
    auto p = json::parse(payload());
    for (const char* key :
         {"Authorization", "userEmail", "serialNumber", "author", "bypassMode", "secrets", "authToken", "coreToken",
          "hotspot_password", "streamUrl", "pairing_code", "pairingCode", "webhookUrl", "uploadUrl"})
        EXPECT_EQ(p[key], "<redacted>") << key;
    EXPECT_EQ(p["ssid"], "visible");
    EXPECT_THAT(only(), Not(HasSubstr("publishkey")));
}

// An address the glasses echo in free text keeps its form but not its credential, wherever the text sits.
TEST_F(TraceLines, CredentialsInAnyTextAreHidden)
{
    // Serialised first, so that the address sits inside JSON text under C and is reached only
    // after that text has been parsed.
    const std::string inner = json{{"type", "stream_status"}, {"error", "refused http://h:8190/w?token=c3"}}.dump();
    map(json{{"type", "stream_status"},
             {"message", "start failed: http://192.168.1.5:8190/whip/endpoint?token=c1 (timeout)"},
             {"detail", {{"why", "rtmp://h/live?a=1&token=c2&b=2"}}},
             {"C", inner},
             {"tried", json::array({"srt://h:9000?token=c4", "plain token=visible"})}});
    auto p = json::parse(payload());
    EXPECT_EQ(p["message"], "start failed: http://192.168.1.5:8190/whip/endpoint?token=hidden (timeout)");
    // Just the token value is replaced; the parameters before and after it stay readable.
    EXPECT_EQ(p["detail"]["why"], "rtmp://h/live?a=1&token=hidden&b=2");
    EXPECT_EQ(json::parse(p["C"].get<std::string>())["error"], "refused http://h:8190/w?token=hidden");
    // List elements are searched too, but a token= outside an address is left as it is.
    EXPECT_EQ(p["tried"], json::array({"srt://h:9000?token=hidden", "plain token=visible"}));
    for (const char* credential : {"c1", "c2", "c3", "c4"})
        EXPECT_THAT(only(), Not(HasSubstr(std::string("token=") + credential))) << credential;
}

TEST_F(TraceLines, ListsKeepPlainStringsAndSanitiseTheirDictionaries)
{
    // The word password is a list element here, not a key, so it stays. The object beside it is
    // still checked key by key.
    map(json{{"networks", json::array({"password", json{{"ssid", "a"}, {"pass", "x"}}})}});
    auto p = json::parse(payload());
    EXPECT_EQ(p["networks"], json::array({"password", json{{"ssid", "a"}, {"pass", "<redacted>"}}}));
}

TEST_F(TraceLines, ByteBuffersAreSummarised)
{
    // Binary values are described by their size, so 512 bytes do not fill the line.
    map(json{{"blob", json::binary(std::vector<std::uint8_t>(512, 7))}});
    EXPECT_EQ(json::parse(payload())["blob"], "<data 512 bytes>");
}

TEST_F(TraceLines, CallersDictionaryIsUntouched)
{
    const json body{{"password", "x"}, {"C", "cs_hrt"}};
    // The body has a key to redact and a command to hide, so sanitising it in place would make it
    // differ from this copy.
    const json copy = body;
    map(body);
    EXPECT_EQ(body, copy);
}

TEST_F(TraceLines, PayloadIsCutAfter3000Characters)
{
    // {"a":"…"} has 8 characters around the text.
    map(json{{"a", std::string(2992, 'x')}});
    // One character more gives 8 + 2993 = 3001. The first 3000 end with the closing quote, and the
    // brace is the one character cut, so a cut payload is no longer valid JSON.
    map(json{{"a", std::string(2993, 'x')}});
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    auto p0 = l[0].substr(l[0].find(" payload=") + 9);
    auto p1 = l[1].substr(l[1].find(" payload=") + 9);
    EXPECT_EQ(p0.size(), 3000u);
    EXPECT_EQ(p0.back(), '}');
    EXPECT_EQ(p1, "{\"a\":\"" + std::string(2993, 'x') + "\"...(truncated 1 chars)");
}

TEST_F(TraceLines, CutCountsUserPerceivedCharactersNotBytes)
{
    // "é" is two bytes, a flag is one character of eight bytes.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    // The lambda builds 2990 letters of two bytes each. Counting bytes would cut the text long
    // before the flags, and counting code points would count each flag twice.
    map(json{{"a", std::string() +
                       [] {
                           std::string s;
                           for (int i = 0; i < 2990; ++i)
                               s += "\xC3\xA9";
                           return s;
                       }() +
                       flag + flag + "zz"}});
    auto p = payload();
    // 6 + 2990 é + 2 flags + 2 z + 2 = 3002 characters: the cut falls after the second z.
    std::string expected = "{\"a\":\"";
    for (int i = 0; i < 2990; ++i)
        expected += "\xC3\xA9";
    expected += flag + flag + "zz...(truncated 2 chars)";
    EXPECT_EQ(p, expected);
    // A text of exactly 3000 characters is returned unchanged, without the note.
    EXPECT_EQ(BleTraceLogger::truncate(std::string(3000, 'a')), std::string(3000, 'a'));
}

TEST_F(TraceLines, KeepAliveIsQuietForJsonMessagesOnly)
{
    const json direct{{"type", "hotspot_keepalive"}};
    const json wrapped{{"C", R"({"type":"hotspot_keepalive"})"}};
    // The keep-alive is recognised both directly and inside the text under C, and then neither
    // logged nor forwarded.
    BleTraceLogger::logJson("d", "l", &direct, std::nullopt, "M/F.cpp", "f()", 1);
    BleTraceLogger::logJson("d", "l", &wrapped, std::nullopt, "M/F.cpp", "f()", 1);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(forwarded.empty());
    // logMap does not apply the quiet rule, so the same body gives a line.
    map(direct);
    EXPECT_THAT(only(), HasSubstr("type=hotspot_keepalive"));
    EXPECT_TRUE(BleTraceLogger::isQuietType(std::string("hotspot_keepalive")));
    EXPECT_FALSE(BleTraceLogger::isQuietType(std::nullopt));
}

TEST(BleTraceLoggerQuietJson, LooksOnlyAtShortTexts)
{
    std::string text = R"({"type":"hotspot_keepalive","pad":")";
    // Pads the text to exactly 256 bytes; the 2 taken off leaves room for the closing quote and
    // brace.
    text += std::string(256 - text.size() - 2, 'p') + "\"}";
    ASSERT_EQ(text.size(), 256u);
    EXPECT_TRUE(BleTraceLogger::isQuietJson(text));
    // One more p inside the pad keeps the JSON valid but makes it 257 bytes, which is past the
    // limit, so it is not quiet although the type is unchanged.
    text.insert(text.size() - 2, "p");
    EXPECT_FALSE(BleTraceLogger::isQuietJson(text));
    // The type is compared whole, so a longer one that starts the same way is not quiet.
    EXPECT_FALSE(BleTraceLogger::isQuietJson(R"({"type":"hotspot_keepalive_x"})"));
}

TEST_F(TraceLines, LifecycleExtraReplacesBuiltValues)
{
    // Gives the logger fixed host details, so the payload does not depend on the machine that runs
    // the test.
    HostInfo::setOverride(json{{"device", {{"machine", "rig"}, {"sysname", "Linux"}, {"release", "6"}}}});
    BleTraceLogger::logLifecycle("app", "launched", json{{"model", "custom"}});
    // The override is not tied to the fixture, so it is cleared as soon as the line has been
    // written.
    HostInfo::clearOverride();
    auto line = only();
    EXPECT_THAT(line, HasSubstr("BLE_TRACE direction=phone_app layer=app_lifecycle source=logLifecycle(component:event:"
                                "extra:)("));
    EXPECT_THAT(line, HasSubstr(" type=launched payload="));
    auto p = json::parse(payload());
    // The value from extra takes the place of the built one, while event, component and pid are
    // still filled in.
    EXPECT_EQ(p["model"], "custom");
    EXPECT_EQ(p["event"], "launched");
    EXPECT_EQ(p["component"], "app");
    EXPECT_TRUE(p["pid"].is_number_integer());
    EXPECT_TRUE(p["systemVersion"].is_string());
}

TEST_F(TraceLines, PayloadNestedTooDeeplyIsNamedNotWalked)
{
    // With 100000 levels against a limit of 64, sanitising or printing by recursion could overflow
    // the stack, so a fixed text stands in for the payload.
    const auto deep = test::deeplyNested(100000, json{{"type", "wifi_status"}});
    map(deep);
    EXPECT_EQ(payload(), "<payload nests deeper than 64 levels>");
    // only() expects a single line, so the earlier one has to go first.
    logs.clear();
    BleTraceLogger::logJson("glasses_to_phone", "sdk_ble_event", &deep, 9, "M/F.cpp", "f()", 1);
    // The byte count and type are still reported when the payload is not.
    EXPECT_EQ(only(), "BLE_TRACE direction=glasses_to_phone layer=sdk_ble_event source=f()(M/F.cpp:1) "
                      "type=wifi_status bytes=9 payload=<payload nests deeper than 64 levels>");
    // A command text nested too deeply is no JSON to the trace.
    logs.clear();
    // The brackets balance, so this is valid JSON apart from its depth. It is treated like a bare
    // command and hidden behind the same placeholder.
    map(json{{"C", std::string(100000, '[') + std::string(100000, ']')}});
    EXPECT_EQ(payload(), "{\"C\":\"<non-json C payload>\"}");
}
