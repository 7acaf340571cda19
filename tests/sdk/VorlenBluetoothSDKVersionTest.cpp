#include "SdkRequestFixture.hpp"

#include "vorlen/platform/Log.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using VersionTest = SdkRequestFixture;

// The payloads of the version-request trace records, in order.
std::vector<json> traces(const LogCapture& log)
{
    std::vector<json> out;
    for (const auto& line : log.messages()) {
        const auto at = line.find("payload=");
        if (line.find("layer=sdk_version_request") == std::string::npos || at == std::string::npos)
            continue;
        out.push_back(json::parse(line.substr(at + 8), nullptr, false));
    }
    return out;
}

std::vector<std::string> stages(const std::vector<json>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.value("stage", "?"));
    return out;
}

json piece(const std::string& requestId, int index, json values)
{
    values["versionInfoType"] = "version_info";
    values["_responseRequestId"] = requestId;
    values["_responseChunkIndex"] = index;
    values["_responseChunkCount"] = 2;
    values["_responseFinal"] = index == 2;
    values["_responseSid"] = "S1";
    return values;
}

TEST_F(VersionTest, ChunksInEitherOrderMakeOneAnswer)
{
    for (bool reversed : {false, true}) {
        auto call = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
        auto refused = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
        EXPECT_EQ(refused->message, "A version info request is already waiting for a glasses response.");
        const std::string id = driver->last("requestVersionInfo")->requestId;
        ASSERT_FALSE(id.empty());

        Bridge::sendTypedMessage("version_info", piece("other", 1, {{"buildNumber", "99"}}));
        const json first = piece(id, 1, {{"buildNumber", "41"}});
        const json second = piece(id, 2, {{"besFirmwareVersion", "1.2"}});
        Bridge::sendTypedMessage("version_info", reversed ? second : first);
        loop.poll();
        EXPECT_FALSE(call->done);
        Bridge::sendTypedMessage("version_info", reversed ? first : second);
        loop.poll();
        ASSERT_TRUE(call->value) << (reversed ? "reversed" : "in order");
        const auto values = call->value->dictionary();
        EXPECT_EQ(values.value("buildNumber", ""), "41");
        EXPECT_EQ(values.value("besFirmwareVersion", ""), "1.2");
    }
}

TEST_F(VersionTest, SilenceEndsByTimeOutAndFreesTheSlot)
{
    auto call = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(call->message, "version info request timed out waiting for glasses response.");
    auto next = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    EXPECT_FALSE(next->done);
}

TEST_F(VersionTest, EveryStageIsTracedAgainstItsRequest)
{
    LogCapture log;
    Bridge::sendTypedMessage("version_info", {{"buildNumber", "1"}});
    loop.poll();
    EXPECT_TRUE(traces(log).empty()) << "a piece while nothing waits is neither traced nor kept";

    auto call = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    const std::string id = driver->last("requestVersionInfo")->requestId;
    auto refused = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    EXPECT_EQ(refused->code, "request_in_flight");
    loop.advance(1200ms);

    json stray = piece("other", 2, {});
    stray["_responseChunkIndex"] = "2";
    Bridge::sendTypedMessage("version_info", stray);
    json second = piece(id, 2, {{"besFirmwareVersion", "1.2"}});
    Bridge::sendTypedMessage("version_info", second);
    Bridge::sendTypedMessage("version_info", piece(id, 1, {{"buildNumber", "41"}}));
    Bridge::sendTypedMessage("version_info", second);
    loop.poll();
    ASSERT_TRUE(call->value);

    const auto records = traces(log);
    EXPECT_EQ(stages(records), (std::vector<std::string>{"registered", "refused", "response-ignored",
                                                         "response-waiting", "response-complete", "resolved"}))
        << "the late piece finds the slot empty";
    for (const auto& r : records)
        EXPECT_EQ(r.value("requestId", ""), id) << r.dump();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0]["elapsedMs"], 0);
    EXPECT_EQ(records[1]["code"], "request_in_flight");
    EXPECT_EQ(records[2]["responseRequestId"], "other");
    EXPECT_EQ(records[2]["_responseChunkIndex"], "string:2");
    EXPECT_EQ(records[2]["_responseFinal"], "boolean:true");
    EXPECT_EQ(records[3]["_responseChunkCount"], "number:2");
    EXPECT_EQ(records[3]["responseChunk"], "");
    EXPECT_EQ(records[5]["elapsedMs"], 1200);
}

TEST_F(VersionTest, TimeOutIsTracedWithItsError)
{
    LogCapture log;
    auto call = start<VersionInfoResult>([this] { return sdk->requestVersionInfo(asio::use_awaitable); });
    loop.advance(15000ms);
    loop.poll();
    ASSERT_EQ(call->code, "request_timeout");
    const auto records = traces(log);
    ASSERT_EQ(stages(records), (std::vector<std::string>{"registered", "rejected"}));
    EXPECT_EQ(records[1]["elapsedMs"], 15000);
    EXPECT_EQ(records[1]["code"], "request_timeout");
    EXPECT_EQ(records[1]["message"], "version info request timed out waiting for glasses response.");
}

} // namespace
