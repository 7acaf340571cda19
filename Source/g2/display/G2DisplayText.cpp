// Text on the G2 page: text walls and positioned texts, and the text and frame elements of a layout.
#include "vorlen/g2/display/G2Display.hpp"

#include "vorlen/g2/G2Glasses.hpp"

#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/G2Text.hpp"

#include <algorithm>

namespace vorlen::g2 {

// Fixed geometry and style let a second wall find the first one's container, so only its content
// changes and no rebuild is requested.
awaitable<void> G2Display::sendTextWall(std::string text)
{
    co_await sendTextAt(std::move(text), 0, 0, displayWidth, displayHeight, 0, 0, 0, 4);
}

// Both texts share one wall with an empty line between them: "A" and "B" become "A\n\nB".
awaitable<void> G2Display::sendDoubleTextWall(std::string top, std::string bottom)
{
    Bridge::log("G2: sendDoubleTextWall() - top: " + top + ", bottom: " + bottom);
    co_await sendTextWall(top + "\n\n" + bottom);
}

// Colour and padding are left open and become 0 and 4 in sendTextAt, the same values that
// sendTextWall passes.
awaitable<void> G2Display::sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                              std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius)
{
    co_await sendTextAt(std::move(text), x, y, width, height, borderWidth, std::nullopt, borderRadius, std::nullopt);
}

awaitable<void> G2Display::sendTextAt(std::string text, std::optional<std::int32_t> x, std::optional<std::int32_t> y,
                                      std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                                      std::optional<std::int32_t> borderWidth, std::optional<std::int32_t> borderColor,
                                      std::optional<std::int32_t> borderRadius,
                                      std::optional<std::int32_t> paddingLength)
{
    const auto self = glasses_.handleOf(*this);
    // While the native dashboard shows, the text is dropped here and not stored for later.
    if (nativeDashboardShowing())
        co_return;
    const auto rx = x.value_or(0);
    // The top edge is moved up until a container of minimum height fits, then the height is raised
    // to the minimum and cut at the bottom edge. If the display were 200 high and the minimum 40,
    // y 190 with height 10 would become y 160 with height 40. x and width are taken as given.
    const auto ry = std::clamp(y.value_or(0), 0, displayHeight - minTextContainerHeight);
    const auto rw = width.value_or(displayWidth);
    const auto rh = std::min(std::max(height.value_or(displayHeight), minTextContainerHeight), displayHeight - ry);
    const auto bw = borderWidth.value_or(0), bc = borderColor.value_or(0), br = borderRadius.value_or(0);
    const auto pad = paddingLength.value_or(4);
    auto content = fitTextContent(G2Text::containerContent(text));
    const auto where =
        std::to_string(rx) + "," + std::to_string(ry) + " " + std::to_string(rw) + "x" + std::to_string(rh);

    // The search uses the adjusted values, the same ones a new container is created with, so
    // repeated calls with equal arguments meet again. Content plays no part in the match.
    const auto it = std::find_if(textContainers_.begin(), textContainers_.end(),
                                 [&](const TextContainer& c) { return c.matches(rx, ry, rw, rh, bw, bc, br, pad); });
    if (it != textContainers_.end()) {
        it->content = std::move(content);
        // The count starts afresh for each text, even one equal to the content already there.
        it->pendingSends = EVEN_HUB_RESEND_COUNT + 1;
        signalDisplayDirty();
        // Neither case requests a rebuild, because the set of containers has not changed.
        if (pageCreated_)
            Bridge::log("G2: sendText() - reusing container " + std::to_string(it->id) + " for rect " + where);
        else
            Bridge::log("G2: sendText() - page down, buffering latest content for container " + std::to_string(it->id) +
                        " (rebuild deferred to reconcile)");
        co_return;
    }
    const auto id = addTextContainer(rx, ry, rw, rh, std::move(content), bw, bc, br, pad);
    Bridge::log("G2: sendText() - added text container " + std::to_string(id) + " for rect " + where +
                ", rebuilding page");
    // The container is looked up again by id, and the count is set only if it is found.
    if (auto* c = textContainer(id))
        c->pendingSends = EVEN_HUB_RESEND_COUNT + 1;
    signalDisplayDirty();
    co_await requestPageRebuild();
}

// An element keeps its container across draws through sceneTextByElement_. The same shape changes
// only the content, a new shape also asks for a rebuild, and an unknown element goes through
// sendTextAt and is linked afterwards.
awaitable<void> G2Display::drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                          std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                          std::string elementId, std::optional<std::string>)
{
    const auto self = glasses_.handleOf(*this);
    const auto ry = std::clamp(y, 0, displayHeight - minTextContainerHeight);
    const auto rh = std::min(std::max(height, minTextContainerHeight), displayHeight - ry);
    auto content = fitTextContent(G2Text::containerContent(text));

    if (const auto entry = sceneTextByElement_.find(elementId); entry != sceneTextByElement_.end()) {
        const auto id = entry->second;
        if (auto* c = textContainer(id)) {
            // y and height are compared in adjusted form, as they are stored. Comparing the raw
            // arguments would make an element near the bottom edge look reshaped on each draw.
            if (c->x == x && c->y == ry && c->width == width && c->height == rh && c->borderWidth == borderWidth &&
                c->borderRadius == borderRadius) {
                c->content = std::move(content);
                c->pendingSends = EVEN_HUB_RESEND_COUNT + 1;
                signalDisplayDirty();
                co_return;
            }
            // Re-shaped in place, so the container keeps its id and its age.
            *c = TextContainer{
                id, x, ry, width, rh, std::move(content), borderWidth, 0, borderRadius, 4, EVEN_HUB_RESEND_COUNT + 1};
            signalDisplayDirty();
            co_await requestPageRebuild();
            co_return;
        }
        // The linked container no longer exists, so the stale link goes and the element is treated
        // as new.
        sceneTextByElement_.erase(entry);
    }
    co_await sendTextAt(std::move(content), x, ry, width, rh, borderWidth, std::nullopt, borderRadius, std::nullopt);
    // sendTextAt returns no id, so the container is found by shape. Adjusting ry and rh a second
    // time leaves them unchanged, and 0 and 4 are its defaults for colour and padding. Nothing is
    // found if it returned early without a matching container, and the element then stays
    // unlinked.
    const auto it = std::find_if(textContainers_.begin(), textContainers_.end(), [&](const TextContainer& c) {
        return c.matches(x, ry, width, rh, borderWidth, 0, borderRadius, 4);
    });
    if (it == textContainers_.end())
        co_return;
    const auto id = it->id;
    // A container belongs to one element at a time. If two elements share a shape, the later one
    // takes it over; otherwise removing the earlier one would erase the text of the later.
    std::erase_if(sceneTextByElement_, [&](const auto& e) { return e.second == id; });
    sceneTextByElement_[elementId] = id;
}

} // namespace vorlen::g2
