/*
 * Provides test doubles for the glasses driver that turn drawing calls into comparable strings.
 * Arguments are formatted into one line and passed to record, which appends it to calls and, for a
 * delayed name, suspends before appending a second line. Tests set the public fields, run the loop
 * and then compare calls in order. The derived class routes scene operations to the SGCManager
 * defaults, so the element-level calls those make come back to its own overrides and land in the
 * same list.
 */
#pragma once

#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::displaytest {

// An absent number becomes "nil", so a test can tell it from a real 0: an unset x with y 5 is
// recorded as "nil,5".
inline std::string optionalNumber(const std::optional<std::int32_t>& value)
{
    return value ? std::to_string(*value) : std::string("nil");
}

inline std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

// A glasses driver that records its display calls as short lines ("textWall:Hello", "clearDisplay", ...).
// An operation named in `delays` takes that long on the platform clock and records "<name> done" when it ends.
class RecordingDisplayDriver : public SGCManager {
public:
    explicit RecordingDisplayDriver(std::string type = std::string(DeviceTypes::G1)) : SGCManager(std::move(type)) {}

    // Lines stand in the order the calls began; the "done" line of a delayed call comes after
    // whatever was recorded during its wait.
    std::vector<std::string> calls;
    // Whole frames, for checks on what the applySceneFrame line leaves out, such as element marks.
    std::vector<SceneFrame> frames;
    // Keys are the names passed to record, such as "textWall" for sendTextWall, not the method
    // names.
    std::map<std::string, Clock::duration> delays;
    bool handoffRequiresClear = true;
    // Result of both displayBitmap and drawLayoutBitmap; the call is recorded whichever value is
    // set.
    bool bitmapShown = true;
    // Whether applySceneFrame also runs the protocol's default drawing after recording the frame.
    bool drawFramesByDefault = false;
    // Whether sendPositionedText is left to the protocol's default (which draws nothing), as most models do.
    bool positionedTextByDefault = false;

    bool sceneHandoffRequiresClear() const override { return handoffRequiresClear; }

    // Does not go through record, so its line has no colon and an entry in delays has no effect on
    // it.
    void clearDisplay() override { calls.push_back("clearDisplay"); }
    awaitable<void> sendText(std::string text) override { co_await record("text", text); }
    awaitable<void> sendTextWall(std::string text) override { co_await record("textWall", text); }
    awaitable<void> sendDoubleTextWall(std::string top, std::string bottom) override
    {
        co_await record("doubleTextWall", top + "|" + bottom);
    }
    awaitable<bool> displayBitmap(std::string data, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                                  std::optional<std::int32_t> width, std::optional<std::int32_t> height) override
    {
        co_await record("bitmap", data + " " + optionalNumber(x) + "," + optionalNumber(y) + " " +
                                      optionalNumber(width) + "x" + optionalNumber(height));
        co_return bitmapShown;
    }
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height, std::int32_t borderWidth,
                                       std::int32_t borderRadius) override
    {
        // The default path returns before record, so with this setting no positionedText line
        // appears.
        if (positionedTextByDefault) {
            co_await SGCManager::sendPositionedText(text, x, y, width, height, borderWidth, borderRadius);
            co_return;
        }
        co_await record("positionedText", text + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                                              std::to_string(width) + "x" + std::to_string(height) + " b" +
                                              std::to_string(borderWidth) + " r" + std::to_string(borderRadius));
    }
    awaitable<void> applySceneFrame(SceneFrame frame) override
    {
        // The frame is copied before the default drawing moves it away, and its line is recorded
        // first, so it precedes any calls that drawing makes.
        frames.push_back(frame);
        co_await record("applySceneFrame", frame.appId + (frame.replay ? " replay" : ""));
        if (drawFramesByDefault) {
            co_await SGCManager::applySceneFrame(std::move(frame));
        }
    }
    awaitable<void> clearSceneElements(std::vector<std::string> ids) override
    {
        co_await record("clearSceneElements", joined(ids));
    }

    bool hasMic() const override { return true; }
    void setMicEnabled(bool) override {}
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void setBrightness(std::int64_t, bool) override {}
    void showDashboard() override {}
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setHeadUpAngle(std::int64_t) override {}
    void getBatteryStatus() override {}
    void exit() override {}
    void disconnect() override {}
    void forget() override {}
    void findCompatibleDevices() override {}
    void stopScan() override {}
    void connectById(const std::string&) override {}
    std::optional<std::string> getConnectedBluetoothName() override { return std::nullopt; }
    void cleanup() override {}
    void ping() override {}
    void requestVersionInfo() override {}

protected:
    // Both parameters are references held across a suspension. Callers pass temporaries and
    // co_await the result in the same expression, which keeps the strings alive until the body
    // ends; storing the awaitable for later would leave them dangling. With delays["textWall"] at
    // 100 ms, "textWall:Hi" is recorded first and "textWall done" after the wait.
    awaitable<void> record(const std::string& name, const std::string& args)
    {
        calls.push_back(name + ":" + args);
        if (auto it = delays.find(name); it != delays.end()) {
            co_await sleepFor(it->second);
            calls.push_back(name + " done");
        }
    }
};

// Records the element-level requirements that the default scene drawing calls.
class ElementRecordingDriver : public RecordingDisplayDriver {
public:
    // Goes straight to SGCManager past the parent's override, so no applySceneFrame line or frames
    // entry is made and drawFramesByDefault has no effect.
    awaitable<void> applySceneFrame(SceneFrame frame) override { co_await SGCManager::applySceneFrame(frame); }
    awaitable<void> clearSceneElements(std::vector<std::string> ids) override
    {
        co_await SGCManager::clearSceneElements(std::move(ids));
    }
    awaitable<void> onSceneReplay(std::string appId) override { co_await record("replay", appId); }
    awaitable<void> removeLayoutElement(std::string id, std::optional<std::string> layoutId) override
    {
        co_await record("remove", id + " @" + layoutId.value_or("nil"));
    }
    awaitable<void> drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                   std::string id, std::optional<std::string> layoutId) override
    {
        // The quotes keep an empty text visible. Text "hi" for id a gives, for example,
        // "drawText:a 'hi' 1,2 3x4 b1 r2 @nil" when there is no layout id.
        co_await record("drawText", id + " '" + text + "' " + std::to_string(x) + "," + std::to_string(y) + " " +
                                        std::to_string(width) + "x" + std::to_string(height) + " b" +
                                        std::to_string(borderWidth) + " r" + std::to_string(borderRadius) + " @" +
                                        layoutId.value_or("nil"));
    }
    awaitable<bool> drawLayoutBitmap(std::string data, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::string id, std::optional<std::string> layoutId) override
    {
        co_await record("drawBitmap", id + " " + data + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                                          std::to_string(width) + "x" + std::to_string(height) + " @" +
                                          layoutId.value_or("nil"));
        co_return bitmapShown;
    }
};

} // namespace vorlen::displaytest
