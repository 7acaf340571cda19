// The driver protocol's default drawing of a scene frame, element by element, through the element-level
// requirements; a driver gets scenes by implementing those, or shows nothing where it implements none.

#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <set>

namespace vorlen {

awaitable<void> SGCManager::applySceneFrame(SceneFrame frame)
{
    if (frame.replay) {
        co_await onSceneReplay(frame.appId);
    }
    std::set<std::string> drawn;
    for (const auto& element : frame.elements) {
        drawn.insert(element.id);
    }
    // An element that the frame both removes and draws is removed first, then drawn afresh.
    for (const auto& id : frame.removed) {
        if (drawn.contains(id)) {
            co_await removeLayoutElement(id, frame.appId);
        }
    }
    for (const auto& element : frame.elements) {
        if (!frame.replay && element.change == "unchanged") {
            continue;
        }
        if (element.type == "text") {
            co_await drawLayoutText(element.text.value_or(""), element.x, element.y, element.w, element.h,
                                    element.border, element.radius, element.id, frame.appId);
        } else if (element.type == "rect") {
            co_await drawLayoutText("", element.x, element.y, element.w, element.h, std::max(1, element.border),
                                    element.radius, element.id, frame.appId);
        } else if (element.type == "image") {
            if (element.data) {
                (void)co_await drawLayoutBitmap(*element.data, element.x, element.y, element.w, element.h, element.id,
                                                frame.appId);
            }
        } else {
            Bridge::log("SGC: applySceneFrame: unknown element type " + element.type);
        }
    }
    // Removals of elements no longer drawn come after all drawing.
    for (const auto& id : frame.removed) {
        if (!drawn.contains(id)) {
            co_await removeLayoutElement(id, frame.appId);
        }
    }
}

} // namespace vorlen
