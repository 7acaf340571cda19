#pragma once

#include "vorlen/manager/display/DashboardSceneCleanup.hpp"
#include "vorlen/manager/display/DisplayPlaceholders.hpp"
#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

class SGCManager;

// What the display needs of the device manager, read afresh at every use.
struct DisplayEnvironment {
    // The active glasses driver, or null.
    std::function<std::shared_ptr<SGCManager>()> driver;
    // "glasses" "headUp".
    std::function<bool()> headUp;
    // "bluetooth" "contextual_dashboard".
    std::function<bool()> contextualDashboard;
    // "bluetooth" "screen_disabled".
    std::function<bool()> screenDisabled;
    DisplayTimeSource time;
};

// The glasses' two display views (main 0, dashboard 1) and their scenes: display events, scene events, the
// dashboard's content and the host's plain text, and the rendering of the visible view through the driver.
// Main loop only, except sendCurrentState(). Create with create(); tasks hold it weakly.
class DisplayViews : public std::enable_shared_from_this<DisplayViews> {
public:
    static constexpr int mainView = 0;
    static constexpr int dashboardView = 1;

    static std::shared_ptr<DisplayViews> create(DisplayEnvironment environment);
    DisplayViews(const DisplayViews&) = delete;
    DisplayViews& operator=(const DisplayViews&) = delete;

    // Four views: main, dashboard and two that nothing else uses.
    std::vector<ViewState>& viewStates() { return viewStates_; }
    // The last accepted frame of each view in replay form; main, dashboard.
    std::vector<std::optional<SceneFrame>>& sceneStates() { return sceneStates_; }
    DashboardSceneCleanup& dashboardSceneCleanup() { return cleanup_; }

    // 1 while the head is up and the contextual dashboard on, else 0.
    int visibleViewIndex() const;

    std::string parsePlaceholders(std::string_view text) const;

    // Schedules one rendering of the visible view on the main loop; callable from any thread.
    void sendCurrentState();
    // Draws the visible view through the driver; ends when the driver has finished.
    awaitable<void> renderCurrentState();

    // The host's text as a text wall at once, outside the views.
    void displayText(const nlohmann::json& request);
    // The host's clear, outside the views: the glasses no longer show what the views hold.
    void clearDisplay();
    // Makes the dashboard a text wall of the status header and `content`; draws it when visible.
    awaitable<void> setDashboardContent(std::string content);
    // A display event: a scene or a layout for the main view or the dashboard.
    void displayEvent(const nlohmann::json& event);
    void handleSceneEvent(int viewIndex, const nlohmann::json& scene);
    // Whether leaving the view's current content must clear the glasses first.
    bool shouldClearSceneHandoff(int viewIndex) const;
    void dispatchSceneFrame(SceneFrame frame, int viewIndex);

    // The glasses became ready under `driver`: a driver that never drew the visible view (a new one, after the
    // host's connect) is shown what the host put there; a driver redraws after its own reconnection.
    void showAgainOn(const std::shared_ptr<SGCManager>& driver);
    // The driver's glasses lost what they showed (they restarted, or their page was rebuilt): they are shown again
    // what the host last put there, the host's own text or clear included.
    void showAgain();
    // The connection notice has had its time on `driver`'s glasses: it is cleared, and they are shown what the host
    // last put there.
    void endConnectionNotice(const std::shared_ptr<SGCManager>& driver);

    // Cuts every link to the owner: later tasks, and those suspended now, find no driver and read none of its
    // settings. For the owner's destruction.
    void detach();

private:
    explicit DisplayViews(DisplayEnvironment environment);

    std::shared_ptr<SGCManager> driver() const;
    bool headUp() const;
    bool contextualDashboard() const;
    bool screenDisabled() const;
    bool renderGateOpen() const;
    awaitable<void> drawView(int viewIndex);

    static void start(std::function<awaitable<void>()> task, const char* name);
    static awaitable<void> renderTask(std::weak_ptr<DisplayViews> weak);
    static awaitable<void> textTask(std::weak_ptr<DisplayViews> weak, std::string text);
    static awaitable<void> clearElementsTask(std::weak_ptr<DisplayViews> weak, std::vector<std::string> ids);
    static awaitable<void> dispatchTask(std::weak_ptr<DisplayViews> weak, SceneFrame frame, int viewIndex);
    static awaitable<void> showLastTask(std::weak_ptr<DisplayViews> weak);
    // Shows what the host last showed, the views or its own text; requests before it runs are one.
    void showLastSoon();
    void visibleViewChanged(int viewIndex);

    DisplayEnvironment env_;
    DisplayPlaceholders placeholders_;
    DashboardSceneCleanup cleanup_;
    std::vector<ViewState> viewStates_;
    std::vector<std::optional<SceneFrame>> sceneStates_;
    // The driver that last drew each of main and dashboard: what the kit believes the glasses show holds only for it.
    std::vector<std::weak_ptr<SGCManager>> drawnBy_{2};
    // Something outside the views has been shown since: the same layout again is no longer unchanged.
    std::array<bool, 2> stale_{false, false};
    // The host's own text (none: its clear) when it is the last thing shown, and the driver that sent it: a
    // reconnection brings that back, not the views.
    struct AroundViews {
        std::optional<std::string> text;
        std::weak_ptr<SGCManager> shownBy;
    };
    std::optional<AroundViews> aroundViews_;
    bool showLastQueued_ = false;
    bool holdsContent(int viewIndex) const;
    void forgetShown();
    void drew(int viewIndex, const std::shared_ptr<SGCManager>& by);
};

} // namespace vorlen
