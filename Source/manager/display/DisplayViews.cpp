/*
 * Remembers what each view should show and draws the visible one on the current driver. Display
 * events and dashboard content update the remembered layout or scene, and are drawn only if their
 * view is visible. Host text and clears go around the views and are tracked in aroundViews_. Most
 * sending runs in posted tasks that hold the object weakly and look up the driver when they run.
 * drawnBy_, stale_ and aroundViews_ record what the glasses are believed to show, which decides
 * whether an equal event is skipped and whether a newly ready driver needs the content again.
 */
#include "vorlen/manager/display/DisplayViews.hpp"

#include "vorlen/manager/display/DisplayEvents.hpp"
#include "vorlen/manager/display/DisplayReaders.hpp"
#include "vorlen/manager/display/DisplayScenes.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DisplayTextRequest.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace vorlen {

namespace {

// Data is absent here but "" in a state read from a layout; displayChangeKey treats the two alike,
// so an equal text wall still counts as unchanged.
ViewState textWall(std::string text)
{
    return ViewState(" ", " ", " ", "text_wall", std::move(text), std::nullopt, std::nullopt);
}

// This is a substring test, so a longer type name that contains the simulated type counts too.
bool isSimulated(const SGCManager& driver)
{
    return driver.type().find(DeviceTypes::SIMULATED) != std::string::npos;
}

std::vector<std::string> elementIds(const SceneFrame& frame)
{
    std::vector<std::string> ids;
    ids.reserve(frame.elements.size());
    for (const auto& element : frame.elements) {
        ids.push_back(element.id);
    }
    return ids;
}

} // namespace

std::shared_ptr<DisplayViews> DisplayViews::create(DisplayEnvironment environment)
{
    // The object must belong to a shared_ptr from the start, because its tasks rely on
    // weak_from_this and shared_from_this.
    return std::shared_ptr<DisplayViews>(new DisplayViews(std::move(environment)));
}

// The second and fourth view states start with the template for empty dashboard content, the
// others with an empty text. holdsContent rebuilds the same starting values for its comparison, so
// the two must change together.
DisplayViews::DisplayViews(DisplayEnvironment environment)
    : env_(std::move(environment)), placeholders_(
                                        [this] {
                                            // The driver is looked up at each reading, so a later
                                            // change of driver is followed; -1 tells the
                                            // placeholders that there is no level.
                                            auto current = driver();
                                            return current ? current->batteryLevel() : std::int64_t{-1};
                                        },
                                        env_.time),
      cleanup_([this] { return driver(); }), viewStates_{textWall(""),
                                                         textWall(DashboardContentFormatter::templateFor("")),
                                                         textWall(""),
                                                         textWall(DashboardContentFormatter::templateFor(""))},
      sceneStates_(2)
{
}

void DisplayViews::detach()
{
    // Every reader goes: a rendering suspended meanwhile reads the gate again when it resumes.
    env_.driver = nullptr;
    // With the readers gone the accessors fall back to their defaults: no driver, head down,
    // contextual dashboard on and screen enabled. The missing driver alone keeps the render gate
    // shut.
    env_.headUp = nullptr;
    env_.contextualDashboard = nullptr;
    env_.screenDisabled = nullptr;
    cleanup_.detach();
}

// Content means a remembered scene or a state that differs from the initial one, so a view set
// back to its starting text counts as empty.
bool DisplayViews::holdsContent(int viewIndex) const
{
    const auto index = static_cast<std::size_t>(viewIndex);
    const auto initial = textWall(viewIndex == dashboardView ? DashboardContentFormatter::templateFor("") : "");
    return sceneStates_.at(index) || displayChangeKey(viewStates_.at(index)) != displayChangeKey(initial);
}

// Records that this driver draws the view, which also ends the host's own text or clear. It is
// called before the send, so it notes the attempt and not its outcome. Without a driver nothing
// changes.
void DisplayViews::drew(int viewIndex, const std::shared_ptr<SGCManager>& by)
{
    if (by && (viewIndex == mainView || viewIndex == dashboardView)) {
        drawnBy_.at(static_cast<std::size_t>(viewIndex)) = by;
        stale_.at(static_cast<std::size_t>(viewIndex)) = false;
        aroundViews_.reset();
    }
}

// Marking both views stale lets the next event be drawn even if its key equals the stored one.
void DisplayViews::forgetShown()
{
    for (auto& by : drawnBy_)
        by.reset();
    stale_ = {true, true};
}

// Repeats the last content for a driver that became ready, provided it was not the one that sent
// it. A sender that no longer exists locks to null and so counts as a different one.
void DisplayViews::showAgainOn(const std::shared_ptr<SGCManager>& readyDriver)
{
    if (!readyDriver)
        return;
    if (aroundViews_) {
        // Cleared by the host: nothing to show. Its text comes back on glasses the sending driver did not reach.
        if (aroundViews_->text && aroundViews_->shownBy.lock() != readyDriver && !isSimulated(*readyDriver))
            showLastSoon();
        return;
    }
    // A view still in its initial state is not sent, nor is one this driver has drawn already.
    const int visible = visibleViewIndex();
    if (holdsContent(visible) && drawnBy_.at(static_cast<std::size_t>(visible)).lock() != readyDriver)
        showLastSoon();
}

// Unlike showAgainOn this does not ask who sent the content last. Host text needs a driver that is
// not simulated, and after a host clear nothing is queued.
void DisplayViews::showAgain()
{
    const auto current = driver();
    if (!aroundViews_ || (aroundViews_->text && current && !isSimulated(*current)))
        showLastSoon();
}

void DisplayViews::showLastSoon()
{
    // The kit's ready step and the driver's own request both follow one reconnection: the glasses get it once.
    if (std::exchange(showLastQueued_, true))
        return;
    start([weak = weak_from_this()] { return showLastTask(weak); }, "showLast");
}

awaitable<void> DisplayViews::showLastTask(std::weak_ptr<DisplayViews> weak)
{
    std::optional<std::string> text;
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        // Lowered before the drawing starts, so a request that arrives during the drawing queues
        // another round instead of being lost.
        self->showLastQueued_ = false;
        if (!self->aroundViews_) {
            co_await self->renderCurrentState();
            co_return;
        }
        // Copied so that the strong reference can end with this block; the send below does not
        // keep the views alive.
        text = self->aroundViews_->text;
    }
    if (text)
        co_await textTask(weak, std::move(*text));
}

void DisplayViews::visibleViewChanged(int viewIndex)
{
    // What the host shows in the visible view replaces its own text or clear, drawn now or not.
    if (viewIndex == visibleViewIndex())
        aroundViews_.reset();
}

void DisplayViews::endConnectionNotice(const std::shared_ptr<SGCManager>& noticeDriver)
{
    // The notice went around the views and the host's text alike: neither is on the glasses any more.
    forgetShown();
    // Only the sender is forgotten. The text stays, so showAgainOn finds no matching sender and
    // queues it again.
    if (aroundViews_)
        aroundViews_->shownBy.reset();
    // The clear is issued before the last content is queued, so that content follows the clear.
    if (noticeDriver)
        noticeDriver->clearDisplay();
    showAgainOn(noticeDriver);
}

std::shared_ptr<SGCManager> DisplayViews::driver() const
{
    return env_.driver ? env_.driver() : nullptr;
}
bool DisplayViews::headUp() const
{
    return env_.headUp && env_.headUp();
}
bool DisplayViews::contextualDashboard() const
{
    // Without a reader this counts as true, while the head and screen readers count as false.
    return !env_.contextualDashboard || env_.contextualDashboard();
}
bool DisplayViews::screenDisabled() const
{
    return env_.screenDisabled && env_.screenDisabled();
}

int DisplayViews::visibleViewIndex() const
{
    // Worked out anew on each call, so the answer can differ before and after a co_await.
    return headUp() && contextualDashboard() ? dashboardView : mainView;
}

std::string DisplayViews::parsePlaceholders(std::string_view text) const
{
    return placeholders_.parse(text);
}

void DisplayViews::start(std::function<awaitable<void>()> task, const char* name)
{
    // Posted first, so a task started on the main loop runs after the caller, as a task of its own.
    auto& runtime = Runtime::shared();
    // The callable is destroyed once it has handed over its coroutine. Tasks must therefore take
    // what they need as coroutine parameters, as the static task functions do; a lambda that was
    // itself a coroutine would lose its captures. The name is passed on as a bare pointer, so use
    // a literal.
    runtime.post([&runtime, task = std::move(task), name] { runtime.spawn(task(), name); });
}

// ---- rendering

void DisplayViews::sendCurrentState()
{
    start([weak = weak_from_this()] { return renderTask(weak); }, "renderCurrentState");
}

awaitable<void> DisplayViews::renderTask(std::weak_ptr<DisplayViews> weak)
{
    // If the views are gone by the time the task runs, it ends without drawing.
    if (auto self = weak.lock()) {
        co_await self->renderCurrentState();
    }
}

bool DisplayViews::renderGateOpen() const
{
    if (screenDisabled()) {
        return false;
    }
    // One driver is fetched and asked all three questions, so the answer cannot mix two drivers.
    const auto current = driver();
    return current && current->fullyBooted() && !isSimulated(*current);
}

awaitable<void> DisplayViews::renderCurrentState()
{
    // Held across both awaits, so the members used after a resumption still exist.
    auto self = shared_from_this();
    if (!renderGateOpen()) {
        co_return;
    }
    co_await cleanup_.clearPendingFor(visibleViewIndex());
    // The state may have changed while the cleanup ran.
    if (!renderGateOpen()) {
        co_return;
    }
    // The view is chosen again rather than kept from before the cleanup, as the head may have
    // moved meanwhile.
    co_await drawView(visibleViewIndex());
}

awaitable<void> DisplayViews::drawView(int viewIndex)
{
    // A copy, as the view may change while it is drawn, held on the heap: a coroutine frame above 1 KB is never
    // reused by Asio, and GCC 12 then takes the frame's release for a mismatched delete.
    const auto held = std::make_shared<const ViewState>(viewStates_.at(static_cast<std::size_t>(viewIndex)));
    const ViewState& view = *held;
    // Noted before the first await, so an event that arrives during the send already sees the view
    // as drawn.
    drew(viewIndex, driver());
    const auto& layout = view.layoutType;
    if (layout == "text_wall") {
        // Texts from display events were resolved on arrival. Dashboard content is stored as
        // formatted, so tokens left in it are resolved here, at each drawing.
        auto text = parsePlaceholders(view.text);
        // The local pointer keeps this driver alive until the send ends, even if the environment
        // switches to another one.
        if (auto d = driver()) {
            co_await d->sendTextWall(std::move(text));
        }
    } else if (layout == "double_text_wall") {
        auto top = parsePlaceholders(view.topText);
        auto bottom = parsePlaceholders(view.bottomText);
        if (auto d = driver()) {
            co_await d->sendDoubleTextWall(std::move(top), std::move(bottom));
        }
    } else if (layout == "reference_card") {
        auto text = parsePlaceholders(view.title) + "\n\n" + parsePlaceholders(view.text);
        if (auto d = driver()) {
            co_await d->sendTextWall(std::move(text));
        }
    } else if (layout == "bitmap_view") {
        if (!view.data) {
            Bridge::log("MAN: ERROR: bitmap_view missing data field");
            co_return;
        }
        if (auto d = driver()) {
            (void)co_await d->displayBitmap(*view.data, view.bmpX, view.bmpY, view.bmpWidth, view.bmpHeight);
        }
    } else if (layout == "positioned_text") {
        auto text = parsePlaceholders(view.text);
        const auto x = view.bmpX.value_or(0);
        const auto y = view.bmpY.value_or(0);
        // A missing size falls back to 576 by 288: a layout with just x 10 and y 20 is logged as
        // rect=10,20 576x288.
        const auto width = view.bmpWidth.value_or(576);
        const auto height = view.bmpHeight.value_or(288);
        Bridge::log("MAN: positioned_text -> text='" + text + "' rect=" + std::to_string(x) + "," + std::to_string(y) +
                    " " + std::to_string(width) + "x" + std::to_string(height));
        if (auto d = driver()) {
            co_await d->sendPositionedText(std::move(text), x, y, width, height, view.borderWidth.value_or(0),
                                           view.borderRadius.value_or(0));
        }
    } else if (layout == "scene") {
        const auto& remembered = sceneStates_.at(static_cast<std::size_t>(viewIndex));
        if (!remembered) {
            co_return;
        }
        // Copied, so a scene event that replaces the remembered frame during the send does not
        // alter this one. The remembered form is a replay and thus draws the scene whole.
        auto frame = *remembered;
        if (auto d = driver()) {
            co_await d->applySceneFrame(std::move(frame));
        }
    } else if (layout == "clear_view") {
        if (auto d = driver()) {
            d->clearDisplay();
        }
    } else {
        Bridge::log("UNHANDLED LAYOUT_TYPE " + layout);
    }
}

// ---- host text and dashboard content

void DisplayViews::displayText(const nlohmann::json& request)
{
    auto text = display::string(request, "text");
    if (!text) {
        Bridge::log("MAN: display_text missing text parameter");
        return;
    }
    Bridge::log("MAN: Displaying text: " + *text);
    forgetShown();
    // The sender starts out unknown, and textTask fills it in once it has a driver. The entry must
    // be set before the task runs, because the task compares its text with it.
    aroundViews_ = AroundViews{*text, {}};
    start([weak = weak_from_this(), text = *text] { return textTask(weak, text); }, "displayText");
}

void DisplayViews::clearDisplay()
{
    forgetShown();
    // An entry without text stands for a clear, whereas no entry at all means that the views are
    // what the glasses show.
    aroundViews_ = AroundViews{};
    if (auto d = driver())
        d->clearDisplay();
}

awaitable<void> DisplayViews::textTask(std::weak_ptr<DisplayViews> weak, std::string text)
{
    auto self = weak.lock();
    auto d = self ? self->driver() : nullptr;
    // The driver is noted only if this text is still the host's latest. With "A" and then "B"
    // requested before either task runs, the task for "A" leaves the note alone, though it still
    // sends "A".
    if (d && self->aroundViews_ && self->aroundViews_->text == text)
        self->aroundViews_->shownBy = d;
    // Released before the await, so a slow send does not keep the views alive.
    self.reset();
    if (d) {
        co_await d->sendTextWall(std::move(text));
    }
}

awaitable<void> DisplayViews::setDashboardContent(std::string content)
{
    auto self = shared_from_this();
    auto view = textWall(DashboardContentFormatter::templateFor(content));
    auto& remembered = sceneStates_[dashboardView];
    const auto& current = viewStates_[dashboardView];
    // Equal content ends here only while no scene is remembered; a scene must give way first even
    // if the content is the same.
    if (!remembered && current.layoutType == view.layoutType && current.text == view.text &&
        current.topText == view.topText && current.bottomText == view.bottomText && current.title == view.title &&
        current.data == view.data) {
        co_return;
    }
    if (remembered) {
        // The elements are handed over before the reset destroys them. renderCurrentState then has
        // pending ones cleared before it draws.
        cleanup_.defer(remembered->elements);
    }
    remembered.reset();
    viewStates_[dashboardView] = std::move(view);
    if (visibleViewIndex() == dashboardView) {
        visibleViewChanged(dashboardView);
        co_await renderCurrentState();
    }
}

// ---- display events

void DisplayViews::displayEvent(const nlohmann::json& event)
{
    const auto viewName = display::string(event, "view");
    if (!viewName) {
        Bridge::log("MAN: invalid view");
        return;
    }
    // A view name other than "dashboard" means the main view.
    const int index = *viewName == "dashboard" ? dashboardView : mainView;

    // A scene object wins over a layout in the same event; a "scene" of another kind is ignored
    // and the layout is read.
    if (const auto* scene = display::entry(event, "scene"); scene != nullptr && scene->is_object()) {
        handleSceneEvent(index, *scene);
        return;
    }

    const auto* layout = display::entry(event, "layout");
    const auto layoutType = layout != nullptr ? display::string(*layout, "layoutType") : std::nullopt;
    if (!layoutType) {
        Bridge::log("MAN: displayEvent missing layout");
        return;
    }

    // The scene is dropped before the rest is read, so it stays dropped even when nothing else changes.
    auto& remembered = sceneStates_[static_cast<std::size_t>(index)];
    if (remembered) {
        // Moved out before the slot is emptied, as its elements are still needed for the removal
        // below.
        const SceneFrame dropped = std::move(*remembered);
        remembered.reset();
        // If cleanup_ reports deferred work, the dashboard's old elements join it. Otherwise a
        // task removes them by id, unless the new layout is "clear_view", which empties the
        // display anyway.
        if (index == dashboardView && cleanup_.deferred()) {
            cleanup_.defer(dropped.elements);
        } else if (*layoutType != "clear_view" && shouldClearSceneHandoff(index)) {
            // Posted ahead of the rendering that sendCurrentState queues further down, so the
            // removal of old elements is first in line.
            start([weak = weak_from_this(), ids = elementIds(dropped)] { return clearElementsTask(weak, ids); },
                  "clearSceneElements");
        }
    }

    // Tokens are resolved before the comparison, so an equal event can count as changed:
    // "$TIME24$" sent at 10:05 and again at 10:06 gives two different keys.
    auto next =
        readDisplayLayout(*layout, *layoutType, [this](std::string_view text) { return parsePlaceholders(text); });
    auto& stored = viewStates_[static_cast<std::size_t>(index)];
    // Unchanged only while the glasses are believed to show it: the host's own text or clear went around the views.
    if (displayChangeKey(stored) == displayChangeKey(next) && !stale_.at(static_cast<std::size_t>(index))) {
        return;
    }
    stale_.at(static_cast<std::size_t>(index)) = false;
    stored = std::move(next);
    // A hidden view is just stored; a later rendering picks it up when that view is visible.
    if (index == visibleViewIndex()) {
        visibleViewChanged(index);
        sendCurrentState();
    }
}

awaitable<void> DisplayViews::clearElementsTask(std::weak_ptr<DisplayViews> weak, std::vector<std::string> ids)
{
    auto self = weak.lock();
    auto d = self ? self->driver() : nullptr;
    // The ids are the task's own copy, so neither the views nor the dropped scene is needed during
    // the removal.
    self.reset();
    if (d) {
        co_await d->clearSceneElements(std::move(ids));
    }
}

// ---- scenes

void DisplayViews::handleSceneEvent(int viewIndex, const nlohmann::json& scene)
{
    auto frame = parseSceneFrame(scene, [this](std::string_view text) { return parsePlaceholders(text); });
    // An unusable scene leaves the remembered scene and the stored layout untouched.
    if (!frame) {
        return;
    }
    const auto index = static_cast<std::size_t>(viewIndex);
    const auto& remembered = sceneStates_[index];
    if (!remembered) {
        const auto& layoutType = viewStates_[index].layoutType;
        const bool deferredHere = viewIndex == dashboardView && cleanup_.deferred();
        // The first scene replaces a plain layout, which has no element ids to remove, so the
        // whole display is cleared. That is skipped when the layout already was a clear or a
        // scene.
        if (!deferredHere && shouldClearSceneHandoff(viewIndex) && !layoutType.empty() && layoutType != "clear_view" &&
            layoutType != "scene") {
            if (auto d = driver()) {
                d->clearDisplay();
            }
        }
    } else if (remembered->appId != frame->appId) {
        // The scene now belongs to another app: the old elements are removed by id or deferred,
        // and the new frame becomes a replay so that it is drawn whole.
        if (viewIndex == dashboardView && cleanup_.deferred()) {
            cleanup_.defer(remembered->elements);
        } else if (shouldClearSceneHandoff(viewIndex)) {
            start([weak = weak_from_this(), ids = elementIds(*remembered)] { return clearElementsTask(weak, ids); },
                  "clearSceneElements");
        }
        *frame = frame->asReplay();
    }
    // The visible view gets the frame with its own change marks, while the replay form is kept for
    // later full drawings. This assignment overwrites what "remembered" refers to, so the old ids
    // must be taken before it.
    sceneStates_[index] = frame->asReplay();
    viewStates_[index] = scenePlaceholderViewState();
    if (viewIndex == visibleViewIndex()) {
        visibleViewChanged(viewIndex);
        dispatchSceneFrame(std::move(*frame), viewIndex);
    }
}

// Asks for a clear only when the view is the visible one, the screen is enabled and the driver is
// booted and not simulated. The driver then has the last word, through sceneHandoffRequiresClear.
bool DisplayViews::shouldClearSceneHandoff(int viewIndex) const
{
    const auto d = driver();
    if (!d) {
        return false;
    }
    if (viewIndex != visibleViewIndex() || screenDisabled()) {
        return false;
    }
    if (!d->fullyBooted() || isSimulated(*d)) {
        return false;
    }
    return d->sceneHandoffRequiresClear();
}

void DisplayViews::dispatchSceneFrame(SceneFrame frame, int viewIndex)
{
    if (screenDisabled()) {
        return;
    }
    const auto d = driver();
    if (!d || isSimulated(*d)) {
        return;
    }
    // The frame is not lost here: handleSceneEvent has already stored its replay form, which a
    // later rendering can draw.
    if (!d->fullyBooted()) {
        Bridge::log("MAN: dispatchSceneFrame(): sgc not ready");
        return;
    }
    start(
        [weak = weak_from_this(), frame = std::move(frame), viewIndex] { return dispatchTask(weak, frame, viewIndex); },
        "dispatchSceneFrame");
}

awaitable<void> DisplayViews::dispatchTask(std::weak_ptr<DisplayViews> weak, SceneFrame frame, int viewIndex)
{
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    auto& cleanup = self->cleanup_;
    // A running cleanup holds back frames for either view, a pending one just those for the
    // dashboard.
    if (cleanup.running() || (viewIndex == dashboardView && cleanup.pending())) {
        // The cleanup must finish first; the visible view is drawn from the remembered state instead.
        co_await self->renderCurrentState();
        co_return;
    }
    auto d = self->driver();
    // This is the last use of the views; from here the send needs only the driver and the task's
    // own frame.
    self->drew(viewIndex, d);
    self.reset();
    if (d) {
        co_await d->applySceneFrame(std::move(frame));
    }
}

} // namespace vorlen
