#include "SdkRequestFixture.hpp"

#include <boost/asio/use_awaitable.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using VersionTest = SdkRequestFixture;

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

} // namespace
