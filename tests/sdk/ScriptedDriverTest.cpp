/*
 * Checks the three fates of a scripted command, sent through the device manager: an answer that
 * arrives on a later loop turn, silence, and a thrown failure. The recorder shows which
 * acknowledgements came out of the bridge.
 */
#include "ScriptedDriver.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;

TEST(ScriptedDriver, AnswersAfterTheCommandReturnsOrStaysSilentOrFails)
{
    KitTestEnvironment env;
    auto& loop = env.loop();
    auto driver = ScriptedDriver::install();
    BridgeRecorder bridge;
    // The request ids of the settings acknowledgements the host got.
    const auto events = [&] {
        std::vector<std::string> out;
        for (const auto& body : bridge.all("settings_ack"))
            out.push_back(body.value("requestId", std::string()));
        return out;
    };
    driver->answer("sendGalleryMode", [](const ScriptedCommand& c) {
        Bridge::sendSettingsAck({{"requestId", c.requestId}, {"setting", "gallery_mode"}});
    });
    DeviceManager::shared()->sendGalleryMode("settings-gallery_mode-1", true);
    // The command has returned but its answer is still queued, so no acknowledgement is seen until
    // the loop is polled.
    EXPECT_TRUE(events().empty());
    loop.poll();
    EXPECT_EQ(events(), std::vector<std::string>{"settings-gallery_mode-1"});
    ASSERT_NE(driver->last("sendGalleryMode"), nullptr);
    EXPECT_EQ(driver->last("sendGalleryMode")->args.at("enabled"), true);

    // No answer is scripted for this command: the event count stays at the 1 from before, while
    // the command itself is logged.
    DeviceManager::shared()->sendButtonMaxRecordingTime("settings-x", 5);
    loop.poll();
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(driver->sent("sendButtonMaxRecordingTime"), 1u);

    driver->failures["sendCameraTuningConfig"] =
        std::make_exception_ptr(BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", {}));
    // The scripted exception passes through the manager to the caller, and the count of 0 shows
    // that the refused command was not logged.
    EXPECT_THROW(DeviceManager::shared()->sendCameraTuningConfig("settings-y", true, false), BluetoothSdkError);
    EXPECT_EQ(driver->sent("sendCameraTuningConfig"), 0u);
}
