/*
 * Checks how the pieces of a version answer are gathered into one result. Each test feeds message
 * bodies to accept, which reports waiting, ignored or complete and carries the result when
 * complete. Bodies come in three forms: indexed chunks with a request id and session, legacy
 * chunks named by kind, and whole answers without reserved keys. An accumulator keeps state
 * between calls, so the order of the calls in a test is part of what it checks.
 */
#include "vorlen/utils/VersionInfoResponseAccumulator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using json = nlohmann::json;
using Kind = VersionInfoAccumulatorOutcome::Kind;

namespace {

// The index, count, final flag and session are JSON values, so that tests can pass a wrong type.
// The reserved keys are written after the caller's fields and would replace any of the same name.
json chunk(json index, json count, json final, json fields = json::object(), std::string request = "req-1",
           json sid = "S1")
{
    json body = std::move(fields);
    body["type"] = "version_info";
    body["_responseChunk"] = "version_info";
    body["_responseRequestId"] = request;
    body["_responseChunkIndex"] = std::move(index);
    body["_responseChunkCount"] = std::move(count);
    body["_responseFinal"] = std::move(final);
    body["_responseSid"] = std::move(sid);
    return body;
}

// A legacy chunk has neither index, count nor request id; its kind is all that tells its place.
json legacy(const std::string& kind, json fields = json::object())
{
    fields["type"] = "version_info";
    fields["_responseChunk"] = kind;
    return fields;
}

} // namespace

TEST(VersionInfoAccumulator, SingleIndexedChunkCompletesAtOnce)
{
    VersionInfoResponseAccumulator a("req-1");
    auto out = a.accept(chunk(1, 1, true, {{"firmwareVersion", "1.2"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->firmwareVersion, "1.2");
    // A completed accumulator takes nothing more, not even a chunk that was valid before.
    EXPECT_EQ(a.accept(chunk(1, 1, true)).kind, Kind::ignored); // nothing after completion
}

TEST(VersionInfoAccumulator, ChunksMergeInIndexOrderWhateverTheirArrival)
{
    VersionInfoResponseAccumulator a("req-1");
    // The final flag arrives first here, yet it does not complete the answer while chunk 1 is
    // absent.
    EXPECT_EQ(a.accept(chunk(2, 2, true, {{"firmwareVersion", "2.0"}, {"buildNumber", ""}})).kind, Kind::waiting);
    auto out = a.accept(chunk(1, 2, false, {{"firmwareVersion", "1.0"}, {"buildNumber", "41"}, {"appVersion", "a"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->firmwareVersion, "2.0"); // the later chunk wins
    EXPECT_EQ(out.result->buildNumber, "41");      // except with an empty text
    EXPECT_EQ(out.result->appVersion, "a");
}

TEST(VersionInfoAccumulator, ARepeatedChunkReplacesTheEarlierCopy)
{
    VersionInfoResponseAccumulator a("req-1");
    EXPECT_EQ(a.accept(chunk(1, 2, false, {{"appVersion", "old"}})).kind, Kind::waiting);
    // A repeat does not count towards the total of two, so the answer still waits for chunk 2.
    EXPECT_EQ(a.accept(chunk(1, 2, false, {{"appVersion", "new"}})).kind, Kind::waiting);
    auto out = a.accept(chunk(2, 2, true));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->appVersion, "new");
}

struct BadChunk {
    const char* name;
    json body;
};

class VersionInfoBadChunk : public ::testing::TestWithParam<BadChunk> {};

// An ignored chunk must leave no count, session or values behind, or the good chunk that follows
// would not fit and would be ignored too.
TEST_P(VersionInfoBadChunk, IsIgnoredAndChangesNothing)
{
    VersionInfoResponseAccumulator a("req-1");
    EXPECT_EQ(a.accept(GetParam().body).kind, Kind::ignored);
    // A good single chunk still completes afterwards.
    EXPECT_EQ(a.accept(chunk(1, 1, true)).kind, Kind::complete);
}

// The final flag must be a boolean, and true exactly on the last index: 1 of 2 with it and 2 of 2
// without it are both refused. The index must be a whole number from 1 to the count, and a count
// of 17 is refused. Request ids are compared with case, and the session must be non-empty text. A
// legacy answer cannot begin with its second or third chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionInfoBadChunk,
    ::testing::Values(
        BadChunk{"finalOnEarlierChunk", chunk(1, 2, true)}, BadChunk{"lastWithoutFinal", chunk(2, 2, false)},
        BadChunk{"finalAsNumber", chunk(1, 1, 1)}, BadChunk{"countSeventeen", chunk(1, 17, false)},
        BadChunk{"indexZero", chunk(0, 2, false)}, BadChunk{"indexAboveCount", chunk(3, 2, false)},
        BadChunk{"fractionalIndex", chunk(1.5, 2, false)}, BadChunk{"indexAsText", chunk("1", 1, true)},
        BadChunk{"indexAsBoolean", chunk(true, 1, true)},
        BadChunk{"foreignRequest", chunk(1, 1, true, json::object(), "req-2")},
        BadChunk{"requestCaseDiffers", chunk(1, 1, true, json::object(), "REQ-1")},
        BadChunk{"emptySession", chunk(1, 1, true, json::object(), "req-1", "")},
        BadChunk{"sessionNotText", chunk(1, 1, true, json::object(), "req-1", 5)},
        BadChunk{"requestIdOnly", json{{"_responseRequestId", "req-1"}, {"_responseChunk", "version_info"}}},
        BadChunk{"versionInfoTwoFirst", legacy("version_info_2")},
        BadChunk{"versionInfoThreeFirst", legacy("version_info_3")}, BadChunk{"unknownKind", legacy("version_info_9")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionInfoAccumulator, FloatingIndicesWithoutFractionCount)
{
    VersionInfoResponseAccumulator a("req-1");
    // 1.0 and 2.0 are taken as 1 and 2, so the integer chunk below matches the same count.
    EXPECT_EQ(a.accept(chunk(1.0, 2.0, false)).kind, Kind::waiting);
    EXPECT_EQ(a.accept(chunk(2, 2, true)).kind, Kind::complete);
}

TEST(VersionInfoAccumulator, ChunksOfAnotherAnswerNeverRestartTheOneUnderWay)
{
    VersionInfoResponseAccumulator a("req-1");
    EXPECT_EQ(a.accept(chunk(1, 3, false, {{"appVersion", "A"}})).kind, Kind::waiting);
    // The request is the same but the session is B, so this belongs to another answer. The next
    // two differ by count and by form.
    EXPECT_EQ(a.accept(chunk(2, 3, false, json::object(), "req-1", "B")).kind, Kind::ignored);
    EXPECT_EQ(a.accept(chunk(2, 4, false)).kind, Kind::ignored);
    EXPECT_EQ(a.accept(legacy("version_info", {{"appVersion", "legacy"}})).kind, Kind::ignored);
    // The ignored chunks did not take the place of index 2, which is still open for the right one.
    EXPECT_EQ(a.accept(chunk(2, 3, false)).kind, Kind::waiting);
    auto out = a.accept(chunk(3, 3, true));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->appVersion, "A");
}

TEST(VersionInfoAccumulator, BodyWithoutReservedKeysIsAWholeAnswer)
{
    VersionInfoResponseAccumulator a("req-1");
    auto out = a.accept(json{{"type", "version_info"}, {"buildNumber", "30"}, {"sid", "S"}});
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->buildNumber, "30");
    // The type key marks the message and is not part of the result.
    EXPECT_EQ(out.result->dictionary().count("type"), 0u);
}

TEST(VersionInfoAccumulator, LegacyThreeChunkAnswer)
{
    VersionInfoResponseAccumulator a("req-1");
    EXPECT_EQ(a.accept(legacy("version_info_1", {{"buildNumber", "27"}, {"appVersion", "1"}})).kind, Kind::waiting);
    // A URL of blanks counts as absent, so build 27 does not end here and the third chunk is still
    // needed.
    EXPECT_EQ(a.accept(legacy("version_info_2", {{"otaVersionUrl", "  \n"}})).kind, Kind::waiting);
    auto out = a.accept(legacy("version_info_3", {{"firmwareVersion", "9"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->buildNumber, "27");
    EXPECT_EQ(out.result->appVersion, "1");
    EXPECT_EQ(out.result->firmwareVersion, "9");
}

TEST(VersionInfoAccumulator, LegacyAnswerOfBuild27EndsWithItsSecondChunk)
{
    VersionInfoResponseAccumulator a("req-1");
    EXPECT_EQ(a.accept(legacy("version_info_1", {{"buildNumber", "27"}})).kind, Kind::waiting);
    // With the build number 27 held as text and a real URL in this chunk, the answer is complete
    // without a third.
    auto out = a.accept(legacy("version_info_2", {{"otaVersionUrl", "https://ota"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->otaVersionUrl, "https://ota");
}

TEST(VersionInfoAccumulator, BuildNumberAsNumberDoesNotShortenTheLegacyAnswer)
{
    VersionInfoResponseAccumulator a("req-1");
    // The number 27 is not the text "27", so the short form does not apply.
    a.accept(legacy("version_info_1", {{"buildNumber", 27}}));
    EXPECT_EQ(a.accept(legacy("version_info_2", {{"otaVersionUrl", "https://ota"}})).kind, Kind::waiting);
    // A second chunk that changes the build number also keeps the answer waiting.
    VersionInfoResponseAccumulator b("req-1");
    b.accept(legacy("version_info_1", {{"buildNumber", "27"}}));
    EXPECT_EQ(b.accept(legacy("version_info_2", {{"buildNumber", "28"}, {"otaVersionUrl", "u"}})).kind, Kind::waiting);
}

TEST(VersionInfoAccumulator, IndexedAnswerDiscardsLegacyValues)
{
    VersionInfoResponseAccumulator a("req-1");
    a.accept(legacy("version_info_1", {{"appVersion", "legacy"}, {"buildNumber", "1"}}));
    auto out = a.accept(chunk(1, 1, true, {{"firmwareVersion", "f"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    // The first indexed chunk drops what the legacy chunk left, and a field that no chunk supplied
    // reads as empty text.
    EXPECT_EQ(out.result->appVersion, "");
    EXPECT_EQ(out.result->firmwareVersion, "f");
}

TEST(VersionInfoAccumulator, NewFirstLegacyChunkStartsOverAndWholeMessageCompletes)
{
    VersionInfoResponseAccumulator a("req-1");
    a.accept(legacy("version_info_1", {{"appVersion", "first"}}));
    a.accept(legacy("version_info_1", {{"buildNumber", "5"}}));
    // The third kind completes the answer even though no second chunk came. The values are those
    // since the latest first chunk, so appVersion is empty.
    auto out = a.accept(legacy("version_info_3"));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.result->appVersion, "");
    EXPECT_EQ(out.result->buildNumber, "5");

    VersionInfoResponseAccumulator b("req-1");
    b.accept(legacy("version_info_1", {{"appVersion", "first"}}));
    // A whole message also replaces a legacy answer under way instead of merging with it.
    auto whole = b.accept(json{{"type", "version_info"}, {"firmwareVersion", "w"}});
    ASSERT_EQ(whole.kind, Kind::complete);
    EXPECT_EQ(whole.result->appVersion, "");
}

TEST(VersionInfoAccumulator, ResultHoldsNoReservedKeys)
{
    VersionInfoResponseAccumulator a("req-1");
    auto out = a.accept(chunk(1, 1, true, {{"sid", "S1"}, {"versionInfoType", "full"}}));
    ASSERT_EQ(out.kind, Kind::complete);
    // Held in a variable because items() refers to the object it is called on, which must live
    // through the loop.
    const auto dictionary = out.result->dictionary();
    for (const auto& [key, value] : dictionary.items()) {
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_NE(key.rfind("_response", 0), 0u) << key;
        EXPECT_NE(key, "type");
    }
    // The plain sid field is ordinary data and stays, unlike the reserved session key.
    EXPECT_EQ(out.result->sid, "S1");
}
