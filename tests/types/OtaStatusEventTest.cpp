#include "vorlen/types/OtaStatusEvent.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(FirmwareEvents, Descriptions)
{
    EXPECT_EQ(OtaStartAckEvent(json::object()).description(), "OtaStartAckEvent(timestamp: unknown)");
    EXPECT_EQ(OtaStartAckEvent(json{{"timestamp", 99}}).description(), "OtaStartAckEvent(timestamp: 99)");
    EXPECT_EQ(OtaStartAckEvent(json{{"timestamp", 12.7}}).timestamp(), 12);

    const OtaStatusEvent empty(json::object());
    EXPECT_EQ(empty.description(), "OtaStatusEvent(status: , overallPercent: 0)");
    EXPECT_FALSE(empty.errorMessage() || empty.glassesTimeMs());
    EXPECT_EQ(OtaStatusEvent(json{{"overall_percent", 150}}).overallPercent(), 150);
    EXPECT_EQ(OtaStatusEvent(json{{"overall_percent", "50"}}).overallPercent(), 0);
    EXPECT_EQ(OtaStatusEvent(json{{"overallPercent", 50}, {"status", 1}}).overallPercent(), 0);
    const OtaStatusEvent full(json{{"session_id", "s"},
                                   {"total_steps", 3},
                                   {"current_step", 2},
                                   {"step_type", "bes"},
                                   {"phase", "write"},
                                   {"step_percent", 40},
                                   {"status", "running"},
                                   {"error_message", "e"},
                                   {"glasses_time_ms", 5}});
    EXPECT_EQ(full.sessionId(), "s");
    EXPECT_EQ(full.currentStep(), 2);
    EXPECT_EQ(full.stepPercent(), 40);
    EXPECT_EQ(full.glassesTimeMs(), 5);

    EXPECT_EQ(OtaQueryResult(json::object()).description(), "OtaQueryResult(type: , status: unknown)");
}

TEST(FirmwareEvents, CrashReportIdIsNormalised)
{
    const BesCrashDetectedEvent missing(json{{"incidentKey", "k"}, {"state", "new"}});
    EXPECT_EQ(missing.values().size(), 3u);
    EXPECT_TRUE(missing.values()["reportId"].is_null());
    EXPECT_FALSE(missing.reportId());
    EXPECT_EQ(missing.description(), "BesCrashDetectedEvent(incidentKey: k, state: new)");
    for (const json& id : {json(""), json(7)}) {
        EXPECT_TRUE(BesCrashDetectedEvent(json{{"reportId", id}}).values()["reportId"].is_null());
    }
    EXPECT_EQ(BesCrashDetectedEvent(json{{"reportId", " "}}).reportId(), " ");
    EXPECT_TRUE(BesCrashDetectedEvent(json{{"summary", json::array()}}).summary().empty());
    EXPECT_EQ(BesCrashDetectedEvent(json{{"summary", {{"a", 1}}}}).summary(), (json{{"a", 1}}));
}

} // namespace
} // namespace vorlen
