/*
 * Checks how an OTA manifest and the versions on the glasses decide whether an update or an MTK
 * downgrade is offered, and how the manifest and the downgrade record are fetched. The version
 * rules are tested directly on decoded JSON. The DowngradeRecord fixture supplies records through
 * its own fetcher, while ManifestServer sends real requests to a local HTTP server. Both fixtures
 * drive coroutines on a test loop and replace the shared cloud settings, which they must put back
 * afterwards.
 */
#include "vorlen/internal/OtaManifestChecker.hpp"

#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

constexpr const char* D = "20240517"; // any eight-digit MTK version
constexpr const char* E = "20240518"; // D plus one
const std::string sha64(64, 'a');

// Compares the code and the whole message, so a changed wording fails too. A different exception
// type is not caught here and ends the calling test as a failure.
template <typename F> void expectError(F&& f, const std::string& code, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << code;
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), message);
    }
}

OtaManifest manifest(const std::string& text)
{
    return OtaManifest::decode(text);
}

// All arguments are strings, so the compiler cannot catch a swap: the order is app build, MTK
// version, BES version, manifest text.
bool update(const std::string& build, const std::string& mtk, const std::string& bes, const std::string& doc)
{
    return OtaManifestChecker::hasUpdate(build, mtk, bes, manifest(doc));
}

// Without a pin the rule is strictly greater: build 41 gets 42 but neither 41 nor 40. A leading
// plus sign in the build number is accepted.
TEST(OtaManifestChecker, ClientAppVersionCodeWithoutPin)
{
    EXPECT_TRUE(update("41", "", "", R"({"versionCode": 42})"));
    EXPECT_FALSE(update("41", "", "", R"({"versionCode": 41})"));
    EXPECT_FALSE(update("41", "", "", R"({"versionCode": 40})"));
    // An entry without a version code is no pin: the top-level code is the latest.
    EXPECT_TRUE(update("41", "", "", R"({"apps": {"com.vorlen.asg_client": {}}, "versionCode": 42})"));
    EXPECT_TRUE(update("+41", "", "", R"({"versionCode": 42})"));
}

// A pin asks for one exact build, so a build above it is sent back just as one below it is sent
// forward.
TEST(OtaManifestChecker, PinIsAnExactTarget)
{
    const std::string pinned40 = R"({"apps": {"com.vorlen.asg_client": {"versionCode": 40}}})";
    EXPECT_TRUE(update("41", "", "", pinned40));
    EXPECT_FALSE(update("40", "", "", pinned40));
    EXPECT_TRUE(update("39", "", "", pinned40));

    // A pin of zero is handled by the current build: 38 gets a plain no, while 39 gets an error,
    // as the update state cannot be verified.
    const std::string pinned0 = R"({"apps": {"com.vorlen.asg_client": {"versionCode": 0}}})";
    EXPECT_FALSE(update("38", "", "", pinned0));
    expectError([&] { update("39", "", "", pinned0); }, "invalid_ota_manifest",
                "OTA manifest ASG pin is missing or zero; cannot verify update state.");
}

TEST(OtaManifestChecker, InvalidBuildNumberAndMissingVersionCodeFail)
{
    // The whole text must be one number: white space, trailing letters, a second sign or a lone
    // sign are refused, and so is a value too large for a 64-bit integer.
    for (const char* build : {" 41", "41a", "", "4 1", "+-41", "-", "99999999999999999999"}) {
        expectError([&] { update(build, "", "", R"({"versionCode": 42})"); }, "invalid_glasses_version",
                    "Cannot check OTA update because glasses build number is invalid.");
    }
    // Firmware that would be an update does not help without an app version code.
    expectError([&] { update("41", "", "", R"({"bes_firmware": {"version": "2"}})"); }, "invalid_ota_manifest",
                "OTA manifest is missing ASG app versionCode.");
}

// Surrounding white space goes, then everything up to the last underscore. Text that ends in an
// underscore leaves an empty version.
TEST(OtaManifestChecker, NormalizeMtk)
{
    EXPECT_EQ(OtaManifestChecker::normalizeMtk(std::string("  ABC_DEF_") + D + ".2 \n"), std::string(D) + ".2");
    EXPECT_EQ(OtaManifestChecker::normalizeMtk(D), D);
    EXPECT_EQ(OtaManifestChecker::normalizeMtk("ABC_"), "");
}

TEST(OtaManifestChecker, MtkVersionOrder)
{
    struct Case {
        std::string a, b;
        bool newer;
    } cases[] = {
        {std::string(D) + ".10", std::string(D) + ".9", true},
        {E, std::string(D) + ".999", true},
        {std::string(D) + ".05", std::string(D) + ".5", false},
        {D, D, false},
        {D, E, false},
        {std::string("X_") + E, std::string("Y_") + D, true},
        {"2024051", D, false},
        {"V1.2.3", D, false},
        {"", D, false},
        {E, "", false},
        {std::string(E) + ".1234567890", D, false},
    };
    // A version that cannot be read, on either side, never makes the answer true. This includes
    // the ten-digit suffix, although E alone is newer than D.
    for (const auto& c : cases)
        EXPECT_EQ(OtaManifestChecker::isNewerMtk(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A baseline that passes every check. The tests below change one key at a time, so a refusal can
// be blamed on that key.
json fullImage()
{
    return json{{"end_firmware", E}, {"url", "https://firmware.test/full.zip"}, {"sha256", sha64}, {"size", 1000}};
}

// Asks the MTK rule alone, so these manifests need no app version code. The document goes through
// text and the decoder, as a real manifest would.
bool mtkUpdate(const json& doc, const std::string& current)
{
    auto m = manifest(doc.dump());
    return OtaManifestChecker::hasMtkUpdate(m.mtkPatches, m.mtkFullOta, current);
}

TEST(OtaManifestChecker, MtkPatchesMatchStartAsText)
{
    // The prefix P_ is dropped before comparing, so a patch from P_D fits glasses on D.
    EXPECT_TRUE(
        mtkUpdate(json{{"mtk_patches", {{{"start_firmware", std::string("P_") + D}, {"end_firmware", E}}}}}, D));
    // A patch without an end version is skipped; a later one still counts.
    EXPECT_TRUE(
        mtkUpdate(json{{"mtk_patches", {{{"start_firmware", D}}, {{"start_firmware", D}, {"end_firmware", E}}}}}, D));
    EXPECT_FALSE(mtkUpdate(json{{"mtk_patches", {{{"start_firmware", D}}}}}, D));
    // D.05 and D.5 are equal versions, but start versions are compared as text.
    EXPECT_FALSE(mtkUpdate(json{{"mtk_patches", {{{"start_firmware", std::string(D) + ".05"}, {"end_firmware", E}}}}},
                           std::string(D) + ".5"));
    // A current version that normalises to nothing gets no update whatever is offered.
    EXPECT_FALSE(mtkUpdate(
        json{{"mtk_patches", {{{"start_firmware", ""}, {"end_firmware", E}}}}, {"mtk_full_ota", fullImage()}}, "ABC_"));
}

TEST(OtaManifestChecker, FullImageMustBeWellFormed)
{
    EXPECT_TRUE(mtkUpdate(json{{"mtk_full_ota", fullImage()}}, D));
    // An image that ends at the version already installed is no update.
    EXPECT_FALSE(mtkUpdate(json{{"mtk_full_ota", fullImage()}}, E));

    // Returns a whole manifest around a copy of the baseline with one key replaced or added.
    auto with = [](const char* key, json value) {
        auto f = fullImage();
        f[key] = std::move(value);
        return json{{"mtk_full_ota", f}};
    };
    auto without = [](const char* key) {
        auto f = fullImage();
        f.erase(key);
        return json{{"mtk_full_ota", f}};
    };
    // Both ends of the size range are allowed: 1 and 1073741824, which is two to the power of 30.
    // The list below holds the nearest values outside it, 0 and 1073741825.
    EXPECT_TRUE(mtkUpdate(with("size", 1073741824), D));
    EXPECT_TRUE(mtkUpdate(with("size", 1), D));
    EXPECT_TRUE(mtkUpdate(with("sha256", std::string(64, 'F')), D));
    // A full image must not name a start version at all, so even a null under that key refuses it.
    // The scheme must be lower case here, unlike in normalizeHttpUrl.
    const json rejected[] = {with("start_firmware", nullptr),
                             with("start_firmware", D),
                             with("size", 0),
                             with("size", 1073741825),
                             with("url", "HTTPS://firmware.test/full.zip"),
                             with("url", "https://firmware.test"),
                             with("url", "ftp://firmware.test/x"),
                             with("url", "https:///x"),
                             with("sha256", std::string(63, 'a')),
                             with("sha256", std::string(64, 'g')),
                             without("url"),
                             without("sha256"),
                             without("size"),
                             without("end_firmware")};
    for (const auto& doc : rejected)
        EXPECT_FALSE(mtkUpdate(doc, D)) << doc.dump();
}

// The address of a full image: scheme, a host free of slashes and white space, a slash, then one line. A very
// long address (as a hostile or broken manifest may carry) is judged like any other, without exhausting the stack.
TEST(OtaManifestChecker, FullImageAddressRule)
{
    // Keeps the end version, hash and size valid, so that the address alone decides the result.
    auto withUrl = [](std::string url) {
        auto f = fullImage();
        f["url"] = std::move(url);
        return json{{"mtk_full_ota", f}};
    };
    // Long enough that a matcher recursing once per character would be likely to run out of stack.
    const std::string longPath(200000, 'a');
    const std::pair<std::string, bool> cases[] = {
        {"http://firmware.test/", true},
        {"https://firmware.test/a b/c?d=1", true},
        {"https://firmware.test/" + longPath, true},
        {"https://" + longPath + "/x", true},
        {"https://firm ware.test/x", false},
        {"https://firmware.test\t/x", false},
        {"https://firmware.test/x\ny", false},
        {"https://firmware.test/x\r", false},
        {" https://firmware.test/x", false},
        {"https:/firmware.test/x", false},
        {"https://firmware.test/" + longPath + "\n", false},
    };
    // White space is allowed after the host if it is no line break, so a space in the path passes
    // but one in the host does not. The message is cut to 60 characters to keep the long addresses
    // out of the output.
    for (const auto& [url, accepted] : cases)
        EXPECT_EQ(mtkUpdate(withUrl(url), D), accepted) << url.substr(0, 60);
}

// BES versions have no order: any difference in the text, even of case, counts as an update, and
// so does an unknown current version.
TEST(OtaManifestChecker, BesRule)
{
    // Equal to build 1, so the app rule finds its version code but offers nothing and the BES rule
    // is reached.
    const std::string withApp = R"("versionCode": 1, )";
    EXPECT_TRUE(update("1", "", "", "{" + withApp + R"("bes_firmware": {"version": "B2"}})"));
    EXPECT_TRUE(update("1", "", "B1", "{" + withApp + R"("bes_firmware": {"version": "B2"}})"));
    EXPECT_FALSE(update("1", "", "B2", "{" + withApp + R"("bes_firmware": {"version": "B2"}})"));
    EXPECT_TRUE(update("1", "", "b2", "{" + withApp + R"("bes_firmware": {"version": "B2"}})"));
    // An empty BES version in the manifest fails only when no earlier rule found an update.
    expectError([&] { update("1", "", "B2", "{" + withApp + R"("bes_firmware": {"version": ""}})"); },
                "invalid_ota_manifest", "OTA manifest bes_firmware.version is missing.");
    expectError([&] { update("1", "", "B2", "{" + withApp + R"("bes_firmware": {}})"); }, "invalid_ota_manifest",
                "OTA manifest bes_firmware.version is missing.");
    // Build 0 is behind version code 1, so the answer is given before the empty BES version is
    // looked at.
    EXPECT_TRUE(update("0", "", "B2", R"({"versionCode": 1, "bes_firmware": {"version": ""}})"));
    // Here the app is current and the MTK image is newer, which shows that MTK also comes before
    // BES.
    json doc{{"versionCode", 1}, {"mtk_full_ota", fullImage()}, {"bes_firmware", {{"version", ""}}}};
    EXPECT_TRUE(update("1", D, "B2", doc.dump()));
}

// These ask only what the manifest contains, not whether it is usable: an empty full image object
// counts, while an empty patch list does not.
TEST(OtaManifestChecker, WhatTheManifestCarries)
{
    EXPECT_FALSE(OtaManifestChecker::hasMtkPatches(manifest("{}")));
    EXPECT_FALSE(OtaManifestChecker::hasMtkPatches(manifest(R"({"mtk_patches": []})")));
    EXPECT_TRUE(OtaManifestChecker::hasMtkPatches(manifest(R"({"mtk_patches": [], "mtk_full_ota": {}})")));
    EXPECT_TRUE(OtaManifestChecker::hasMtkPatches(manifest(R"({"mtk_patches": [{"start_firmware": "1"}]})")));
    EXPECT_FALSE(OtaManifestChecker::hasBesFirmware(manifest("{}")));
    EXPECT_TRUE(OtaManifestChecker::hasBesFirmware(manifest(R"({"bes_firmware": {}})")));
}

TEST(OtaManifestChecker, NormalizeHttpUrl)
{
    // Only the white space around the address is removed; the upper-case scheme comes back as
    // written.
    EXPECT_EQ(OtaManifestChecker::normalizeHttpUrl("  HTTPS://ota.test/v.json \n"), "HTTPS://ota.test/v.json");
    EXPECT_EQ(OtaManifestChecker::normalizeHttpUrl("http://127.0.0.1:8080/x?y=1"), "http://127.0.0.1:8080/x?y=1");
    expectError([] { OtaManifestChecker::normalizeHttpUrl(" \n\t"); }, "invalid_ota_url",
                "OTA version URL must be a non-empty http(s) URL.");
    // Besides a wrong or missing scheme, the list covers an empty host, a host with a space, a
    // port without a host and a percent sign not followed by two hex digits.
    for (const char* bad : {"ftp://ota.test/v.json", "https://", "https:///path", "ota.test/v.json", "https://a b/",
                            "https://:443/x", "https://h/%zz", "javascript:alert(1)"}) {
        expectError([&] { OtaManifestChecker::normalizeHttpUrl(bad); }, "invalid_ota_url",
                    "OTA version URL must be a valid http(s) URL.");
    }
}

// A target exists only when the offered end version is older than the current one, and it is
// returned in normalised form.
TEST(OtaManifestChecker, DowngradeTarget)
{
    auto target = [](const json& doc, const std::string& current) {
        return OtaManifestChecker::mtkDowngradeTarget(manifest(doc.dump()), current);
    };
    json full{{"mtk_full_ota", {{"end_firmware", std::string("AB_") + D}}}};
    EXPECT_EQ(target(full, std::string("XY_") + E), D);
    EXPECT_EQ(target(full, D), std::nullopt);
    // The two patches end at different versions, so no single target can be named.
    json disagree{
        {"mtk_patches",
         {{{"start_firmware", "1"}, {"end_firmware", D}}, {{"start_firmware", "2"}, {"end_firmware", "20240101"}}}}};
    EXPECT_EQ(target(disagree, E), std::nullopt);
    // With a full image present its end version decides, whatever the patches say.
    disagree["mtk_full_ota"] = {{"end_firmware", D}};
    EXPECT_EQ(target(disagree, E), D);
    // Z_D and D normalise to the same version, so the patches agree in spite of their different
    // text.
    json agree{{"mtk_patches",
                {{{"start_firmware", "1"}, {"end_firmware", D}},
                 {{"start_firmware", "2"}, {"end_firmware", std::string("Z_") + D}}}}};
    EXPECT_EQ(target(agree, E), D);
    EXPECT_EQ(target(json::object(), E), std::nullopt);
}

// Answers the downgrade question with records made up by the test and notes each address that was
// asked for. Nothing goes over the network.
class DowngradeRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copies the current settings and changes one field, so that the others keep their values.
        auto s = CloudSettings::current();
        s.mtkDowngradeRecordBaseUrl = "http://127.0.0.1:9/fw/";
        CloudSettings::override(s);
    }
    // The settings outlive the test, so the made-up address would otherwise reach the tests that
    // run after this one.
    void TearDown() override { CloudSettings::reset(); }

    // Offers D to glasses on XY_E and returns the verdict. The outer optional tells a coroutine
    // that never finished from one that answered false.
    bool check(const std::optional<json>& record)
    {
        auto m = manifest(json{{"mtk_full_ota", {{"end_firmware", D}}}}.dump());
        std::optional<bool> answer;
        auto fetcher = [&](std::string address) -> awaitable<std::optional<json>> {
            requested.push_back(address);
            co_return record;
        };
        // The closure is a named local because a coroutine reaches its captures through the
        // closure object, which must live until the coroutine ends.
        auto body = [&]() -> awaitable<void> {
            answer = co_await OtaManifestChecker::hasMtkDowngrade(m, std::string("XY_") + E, fetcher);
        };
        loop.runtime().spawn(body());
        // One poll is enough, since the fetcher answers at once without waiting for anything.
        loop.poll();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }

    // Matches what check asks for. The start version carries the XY_ prefix to show that records
    // are normalised before comparing.
    static json goodRecord()
    {
        return json{{"start_firmware", std::string("XY_") + E},
                    {"end_firmware", D},
                    {"url", "https://fw.test/down.zip"},
                    {"sha256", sha64},
                    {"size", 2048}};
    }

    vorlen::testing::KitTestEnvironment env;
    // Must stay below env: members are initialised in the order of declaration, and this reference
    // is taken from it.
    TestLoop& loop = env.loop();
    std::vector<std::string> requested;
};

// The prefix XY_ must not appear in the address, so one record serves every spelling of the same
// version. The name puts the start version before the end version.
TEST_F(DowngradeRecord, RequestedAtTheNormalisedVersionsAddress)
{
    EXPECT_TRUE(check(goodRecord()));
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0], std::string("http://127.0.0.1:9/fw/mtk_ota_downgrade_") + E + "_" + D + ".json");
}

TEST_F(DowngradeRecord, EveryKeyIsChecked)
{
    auto with = [](const char* key, json value) {
        auto r = goodRecord();
        r[key] = std::move(value);
        return r;
    };
    auto without = [](const char* key) {
        auto r = goodRecord();
        r.erase(key);
        return r;
    };
    // A number written as 2048.0 is whole and passes, while 1.5 in the list below does not.
    EXPECT_TRUE(check(with("size", 2048.0)));
    EXPECT_TRUE(check(with("end_firmware", std::string("Q_") + D)));
    // The versions must match the question, not just be well formed: E as the end or D as the
    // start names another downgrade. Text and true are no sizes, and an array is no record.
    const json bad[] = {
        with("size", "2048"),  with("size", 0),           with("size", 1073741825),  with("size", 1.5),
        with("size", true),    with("end_firmware", E),   with("start_firmware", D), with("url", "fw.test/x"),
        with("sha256", "abc"), with("start_firmware", 5), without("start_firmware"), without("end_firmware"),
        without("url"),        without("sha256"),         without("size"),           json::array()};
    for (const auto& r : bad)
        EXPECT_FALSE(check(r)) << r.dump();
    // A record that could not be had means no downgrade, not an error.
    EXPECT_FALSE(check(std::nullopt));
}

TEST_F(DowngradeRecord, NoTargetAsksForNoRecord)
{
    std::optional<bool> answer;
    auto fetcher = [&](std::string address) -> awaitable<std::optional<json>> {
        requested.push_back(address);
        co_return goodRecord();
    };
    auto body = [&]() -> awaitable<void> {
        answer = co_await OtaManifestChecker::hasMtkDowngrade(manifest("{}"), E, fetcher);
    };
    loop.runtime().spawn(body());
    loop.poll();
    // An unset optional does not equal false, so this also proves that the coroutine ran to its
    // end.
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(requested.empty());
}

// Runs the real HTTP client against a local server. The error member keeps its value between
// fetches, so a test that fetches again clears it first.
class ManifestServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        auto s = CloudSettings::current();
        // Sends downgrade lookups to the local server as well; only the last test uses this.
        s.mtkDowngradeRecordBaseUrl = server.url("/fw/");
        CloudSettings::override(s);
    }
    void TearDown() override
    {
        server.stop();
        CloudSettings::reset();
    }

    // Runs the fetch to its end; the error it threw, if any, is kept.
    std::optional<OtaManifest> fetch(const std::string& address)
    {
        std::optional<OtaManifest> result;
        bool done = false;
        auto body = [&]() -> awaitable<void> {
            try {
                result = co_await OtaManifestChecker::fetch(address);
            } catch (...) {
                error = std::current_exception();
            }
            // Set on both paths, or a failed fetch would leave the loop waiting for an end that
            // never comes.
            done = true;
        };
        loop.runtime().spawn(body());
        EXPECT_TRUE(loop.runUntil([&] { return done; }));
        return result;
    }

    // Returns the stored error if it has the asked type; the call itself is the check, so some
    // tests ignore the result. The parameter E hides the version constant of the same name.
    template <typename E> E thrown()
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        ADD_FAILURE() << "not the expected error";
        // A value of type E cannot be made up here, so throwing is the only way out after a
        // missing or different error.
        throw std::logic_error("unexpected error");
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    test::HttpFixture server;
    std::exception_ptr error;
};

TEST_F(ManifestServer, FetchesAndDecodes)
{
    server.on("GET", "/manifest.json", test::ScriptedResponse::json(200, R"({"versionCode": 42})"));
    auto m = fetch(server.url("/manifest.json"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->versionCode, 42);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(ManifestServer, StatusOutsideTwoHundredsNamesStatusAndAddress)
{
    // The body is a valid manifest, so the status alone must make the fetch fail.
    server.on("GET", "/missing.json", test::ScriptedResponse::json(404, R"({"versionCode": 42})"));
    auto address = server.url("/missing.json?x=1");
    EXPECT_FALSE(fetch(address));
    auto e = thrown<BluetoothSdkError>();
    EXPECT_EQ(e.code(), "ota_manifest_request_failed");
    // The message repeats the address with its query, exactly as the caller gave it.
    EXPECT_EQ(e.message(), "OTA manifest request failed with HTTP 404 for " + address + ".");
}

TEST_F(ManifestServer, DecodingAndTransportFailuresPassUnchanged)
{
    // A version code given as text is refused, and the decoder's own error type must reach the
    // caller unwrapped.
    server.on("GET", "/bad.json", test::ScriptedResponse::json(200, R"({"versionCode": "42"})"));
    EXPECT_FALSE(fetch(server.url("/bad.json")));
    thrown<OtaManifestDecodingError>();

    test::ScriptedResponse drop;
    drop.mode = test::ScriptedResponse::Mode::closeWithoutAnswer;
    server.on("GET", "/drop.json", drop);
    error = nullptr;
    EXPECT_FALSE(fetch(server.url("/drop.json")));
    thrown<http::HttpError>();
}

TEST_F(ManifestServer, EndlessOrOversizedManifestIsCutOffAndSilentOneTimesOut)
{
    server.on("GET", "/endless.json", test::ScriptedResponse{.mode = test::ScriptedResponse::Mode::endlessBody});
    // One byte is sent but 400 times 1048576, that is 419430400, are declared, so the refusal
    // cannot come from the amount received.
    server.on("GET", "/huge.json", test::ScriptedResponse{.body = "{", .declaredLength = 400u << 20});
    for (const char* path : {"/endless.json", "/huge.json"}) {
        error = nullptr;
        EXPECT_FALSE(fetch(server.url(path)));
        EXPECT_EQ(thrown<http::HttpError>().kind, http::ErrorKind::responseTooLarge) << path;
    }
    // A refused body must not leave bytes counted in the shared client, which other requests use
    // too.
    EXPECT_EQ(http::HttpClient::shared().undeliveredBytes(), 0u);

    // A manifest that trickles in forever ends at the total time-out, not only at an idle one.
    test::ScriptedResponse trickle{.chunks = std::vector<std::string>(200, " "),
                                   .pause = std::chrono::milliseconds(20)};
    trickle.chunkedEncoding = true;
    server.on("GET", "/slow.json", trickle);
    error = nullptr;
    bool done = false;
    // Named, so that its captures outlive the coroutine.
    auto slowFetch = [&]() -> awaitable<void> {
        try {
            co_await OtaManifestChecker::fetch(server.url("/slow.json"));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    loop.runtime().spawn(slowFetch());
    // Data keeps coming between the steps, so the idle time-out never runs out.
    std::size_t seen = 0;
    // At most seven steps of ten seconds move the loop's clock on by 70 seconds.
    for (int step = 0; step < 7 && !done; ++step) {
        // Waits for fresh bytes before each jump of the clock; without them the idle time-out
        // could end the request and the test would prove the wrong limit.
        ASSERT_TRUE(loop.runUntil([&] { return server.bytesWritten() > seen || done; }));
        seen = server.bytesWritten();
        loop.advance(std::chrono::seconds(10));
    }
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_EQ(thrown<http::HttpError>().kind, http::ErrorKind::timedOut);
}

// The address is refused before anything is sent, with the same code and message as
// normalizeHttpUrl gives.
TEST_F(ManifestServer, UnparsableAddressIsInvalid)
{
    EXPECT_FALSE(fetch("http://127.0.0.1/ bad"));
    auto e = thrown<BluetoothSdkError>();
    EXPECT_EQ(e.code(), "invalid_ota_url");
    EXPECT_EQ(e.message(), "OTA version URL must be a valid http(s) URL.");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ManifestServer, OnlyHttpAddressesAreLoaded)
{
    test::TempDir dir;
    // The file exists and holds a good manifest, so the failure cannot come from its content.
    dir.write("manifest.json", R"({"versionCode": 42})");
    EXPECT_FALSE(fetch("file://" + (dir / "manifest.json").string()));
    EXPECT_TRUE(error);
}

// Leaves out the fetcher, so the record is loaded over HTTP from the base address in the settings.
// Whatever goes wrong on the way, the answer is false and no error escapes.
TEST_F(ManifestServer, DowngradeRecordFromTheFirmwareHost)
{
    const std::string file = std::string("/fw/mtk_ota_downgrade_") + E + "_" + D + ".json";
    json record{
        {"start_firmware", E}, {"end_firmware", D}, {"url", "https://fw.test/d.zip"}, {"sha256", sha64}, {"size", 10}};
    // Kept in named locals outside the lambda, so that they outlive each of the coroutines that
    // use them.
    const auto offered = manifest(json{{"mtk_full_ota", {{"end_firmware", D}}}}.dump());
    const std::string current = E;
    auto ask = [&] {
        std::optional<bool> answer;
        auto body = [&]() -> awaitable<void> {
            auto found = co_await OtaManifestChecker::hasMtkDowngrade(offered, current);
            answer = found;
        };
        loop.runtime().spawn(body());
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    };
    server.on("GET", file, test::ScriptedResponse::json(200, record.dump()));
    EXPECT_TRUE(ask());
    // The body is still the good record, so the status 500 is what turns the answer to false.
    server.on("GET", file, test::ScriptedResponse::json(500, record.dump()));
    EXPECT_FALSE(ask());
    // Valid JSON that is no object, followed by text that does not parse at all.
    server.on("GET", file, test::ScriptedResponse::json(200, "[1]"));
    EXPECT_FALSE(ask());
    server.on("GET", file, test::ScriptedResponse::json(200, "{not json"));
    EXPECT_FALSE(ask());
    test::ScriptedResponse drop;
    drop.mode = test::ScriptedResponse::Mode::closeWithoutAnswer;
    server.on("GET", file, drop);
    EXPECT_FALSE(ask());
    // Shows that the last false came after a request for the right file and not from skipping the
    // lookup.
    EXPECT_EQ(server.requests().back().path, file);
}

} // namespace
} // namespace vorlen
