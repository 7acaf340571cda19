// Scene frames on the G2 page: one batch of element changes, and at most one page rebuild for it.
#include "vorlen/g2/display/G2Display.hpp"

#include "vorlen/g2/G2Glasses.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <set>

namespace vorlen::g2 {

// ---- scenes

awaitable<void> G2Display::applySceneFrame(SceneFrame frame)
{
    // The handle is held across each co_await below, here and in the other coroutines that take
    // one.
    const auto self = glasses_.handleOf(*this);
    ++sceneBatchDepth_;
    // Starts clean, so the check at the end sees only what this frame's removals and drawings
    // leave in the flag.
    sceneStructuralPending_ = false;
    // Elements the host removed give their containers back before a replay forgets which ones they were.
    if (frame.replay) {
        for (const auto& id : frame.removed)
            co_await removeLayoutElement(id, frame.appId);
        co_await onSceneReplay(frame.appId);
    }
    // Ids in both lists are removed before drawing, since a later removal would take away what was
    // just drawn. With removed {a, b} and elements {a, c}, a goes first, then a and c are drawn,
    // then b goes.
    std::set<std::string> present;
    for (const auto& element : frame.elements)
        present.insert(element.id);
    if (!frame.replay)
        for (const auto& id : frame.removed)
            if (present.contains(id))
                co_await removeLayoutElement(id, frame.appId);
    for (const auto& element : frame.elements) {
        // A replay has just emptied the element maps, so it draws unchanged elements too and
        // registers them again.
        if (!frame.replay && element.change == "unchanged")
            continue;
        if (element.type == "text") {
            co_await drawLayoutText(element.text.value_or(""), element.x, element.y, element.w, element.h,
                                    element.border, element.radius, element.id, frame.appId);
        } else if (element.type == "rect") {
            // A rectangle is a text container with no content. Its border is at least 1, so a
            // border of 0 is still drawn as 1.
            co_await drawLayoutText("", element.x, element.y, element.w, element.h, std::max(1, element.border),
                                    element.radius, element.id, frame.appId);
        } else if (element.type == "image") {
            if (element.data)
                co_await drawLayoutBitmap(*element.data, element.x, element.y, element.w, element.h, element.id,
                                          frame.appId);
        } else {
            Bridge::log("G2: applySceneFrame: unknown element type " + element.type);
        }
    }
    if (!frame.replay)
        for (const auto& id : frame.removed)
            if (!present.contains(id))
                co_await removeLayoutElement(id, frame.appId);
    --sceneBatchDepth_;
    if (sceneStructuralPending_) {
        // Cleared before the rebuild is awaited, so a request noted while it runs is not wiped
        // afterwards.
        sceneStructuralPending_ = false;
        Bridge::log("G2: applySceneFrame — structural changes, ONE coalesced rebuild for the whole frame");
        co_await coalescedPageRebuild();
    }
}

awaitable<void> G2Display::onSceneReplay(std::string)
{
    // Only the links from elements to containers go. The containers stay, and a text drawn next at
    // the same shape finds its old one through sendTextAt.
    sceneTextByElement_.clear();
    sceneImageByElement_.clear();
    co_return;
}

awaitable<void> G2Display::removeLayoutElement(std::string elementId, std::optional<std::string>)
{
    const auto self = glasses_.handleOf(*this);
    // Both maps are searched, and an id found in neither causes no rebuild. The container id is
    // copied first because erasing the entry invalidates the iterator.
    if (const auto text = sceneTextByElement_.find(elementId); text != sceneTextByElement_.end()) {
        const auto id = text->second;
        sceneTextByElement_.erase(text);
        const auto it =
            std::find_if(textContainers_.begin(), textContainers_.end(), [&](auto& c) { return c.id == id; });
        if (it != textContainers_.end()) {
            textContainers_.erase(it);
            co_await requestPageRebuild();
        }
    }
    const auto images = sceneImageByElement_.find(elementId);
    if (images == sceneImageByElement_.end())
        co_return;
    const auto ids = images->second;
    sceneImageByElement_.erase(images);
    // Image containers are blanked and marked dirty, not erased like text containers. One element
    // may own several.
    for (const auto id : ids) {
        auto* c = imageContainer(id);
        if (!c || c->bmpData.empty())
            continue;
        c->bmpData.clear();
        c->dirty = true;
    }
    signalDisplayDirty();
    co_await requestPageRebuild();
}

awaitable<void> G2Display::clearSceneElements(std::vector<std::string> elementIds)
{
    const auto self = glasses_.handleOf(*this);
    ++sceneBatchDepth_;
    // Each removal may ask for a rebuild, so the list runs inside a batch as a frame does.
    for (const auto& id : elementIds)
        co_await removeLayoutElement(id, std::nullopt);
    --sceneBatchDepth_;
    if (sceneStructuralPending_) {
        sceneStructuralPending_ = false;
        co_await coalescedPageRebuild();
    }
}

} // namespace vorlen::g2
