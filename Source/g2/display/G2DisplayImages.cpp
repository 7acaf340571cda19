// Pictures on the G2 page: base64 pictures in one container, layout bitmaps in tiles, and their acknowledged
// transfer.
#include "vorlen/g2/display/G2Display.hpp"

#include "vorlen/g2/G2Glasses.hpp"

#include "vorlen/g2/channel/G2ImageAck.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/display/G2Bitmap.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/platform/Base64.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace vorlen::g2 {

// ---- pictures

std::optional<Bytes> G2Display::convertToG2Bmp(std::span<const std::uint8_t> encoded, std::int32_t containerWidth,
                                               std::int32_t containerHeight) const
{
    if (containerWidth <= 0 || containerHeight <= 0) {
        Bridge::log("G2: convertToG2Bmp - failed to create CGContext");
        return std::nullopt;
    }
    const auto grey = G2Bitmap::renderGrayscale(encoded, containerWidth, containerHeight);
    if (!grey) {
        Bridge::log("G2: convertToG2Bmp - could not decode image");
        return std::nullopt;
    }
    auto bmp = G2Bitmap::build4BitBmp(*grey, containerWidth, containerHeight);
    if (!bmp)
        Bridge::log("G2: convertToG2Bmp - failed to build BMP");
    return bmp;
}

awaitable<bool> G2Display::displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                         std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                         std::optional<std::int32_t> height)
{
    const auto self = glasses_.handleOf(*this);
    const auto rx = x.value_or(188), ry = y.value_or(44), rw = width.value_or(200), rh = height.value_or(100);
    if (nativeDashboardShowing())
        co_return false;
    const auto decoded = base64Decode(base64ImageData);
    if (!decoded) {
        Bridge::log("G2: failed to decode base64");
        co_return false;
    }
    auto bmp = convertToG2Bmp(*decoded, rw, rh);
    if (!bmp) {
        Bridge::log("G2: failed to convert image to BMP");
        co_return false;
    }
    const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(),
                                 [&](const ImgContainer& c) { return c.matches(rx, ry, rw, rh); });
    if (it == imageContainers_.end()) {
        const auto id = addImageContainer(rx, ry, rw, rh, std::move(*bmp));
        if (auto* c = imageContainer(id))
            c->dirty = true;
        signalDisplayDirty();
        Bridge::log("G2: displayBitmap() - added container " + std::to_string(id) + " for rect " +
                    rect(rx, ry, rw, rh) + ", rebuilding page");
        co_await requestPageRebuild();
        co_return true;
    }
    it->bmpData = std::move(*bmp);
    it->dirty = true;
    signalDisplayDirty();
    Bridge::log("G2: displayBitmap() - reusing container " + std::to_string(it->id) + " for rect " +
                rect(rx, ry, rw, rh));
    if (!pageCreated_)
        co_await requestPageRebuild();
    co_return true;
}

awaitable<void> G2Display::sendImageData(std::int32_t containerID, std::string containerName, Bytes bmpData)
{
    const auto self = glasses_.handleOf(*this);
    co_await sendImageOf(weakSelf(), containerID, std::move(containerName), std::move(bmpData));
}

// Held weakly while it waits for the glasses: a driver let go mid-transfer is freed at once, and the transfer ends.
awaitable<void> G2Display::sendImageOf(std::weak_ptr<G2Display> weak, std::int32_t containerID,
                                       std::string containerName, Bytes bmpData)
{
    if (bmpData.empty())
        co_return;
    const auto total = static_cast<std::int32_t>(bmpData.size());
    for (std::int64_t attempt = 1; attempt <= IMG_MAX_ATTEMPTS; ++attempt) {
        std::int64_t session = 0;
        if (const auto self = weak.lock()) {
            self->imageSessionCounter_ = (self->imageSessionCounter_ + 1) % 256;
            session = self->imageSessionCounter_;
        } else {
            co_return;
        }
        bool complete = true;
        std::int32_t fragment = 0;
        for (std::size_t offset = 0; offset < bmpData.size(); ++fragment) {
            const auto end = std::min(offset + imageFragmentSize, bmpData.size());
            const std::span<const std::uint8_t> bytes(bmpData.data() + offset, end - offset);
            // The box goes with the driver, which ends the wait.
            std::shared_ptr<ImgAckBox> acks;
            if (const auto self = weak.lock()) {
                self->queues().sendRidaRazCommand(RidaRazProto::updateImageRawDataMessage(
                    containerID, containerName, static_cast<std::int32_t>(session), total, 0, fragment,
                    static_cast<std::int32_t>(bytes.size()), bytes));
                acks = self->queues().imageAcks;
            } else {
                co_return;
            }
            const bool acknowledged = co_await awaitImageAck(std::move(acks), session, fragment);
            if (weak.expired())
                co_return;
            if (!acknowledged) {
                Bridge::log("G2: img_sen: session=" + std::to_string(session) +
                            " fragment=" + std::to_string(fragment) + " failed");
                complete = false;
                break;
            }
            offset = end;
        }
        if (complete)
            co_return;
    }
    Bridge::log("G2: img_sen: container=" + containerName + " - failed after " + std::to_string(IMG_MAX_ATTEMPTS) +
                " attempts");
}

std::vector<std::array<std::int32_t, 4>> G2Display::imageTileRects(std::int32_t w, std::int32_t h)
{
    std::vector<std::array<std::int32_t, 4>> tiles;
    if (w <= 0 || h <= 0)
        return tiles;
    const std::int64_t columns = (static_cast<std::int64_t>(w) + maxImageTileW - 1) / maxImageTileW;
    const std::int64_t rows = (static_cast<std::int64_t>(h) + maxImageTileH - 1) / maxImageTileH;
    tiles.reserve(static_cast<std::size_t>(columns * rows));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < columns; ++c) {
            const auto dx = static_cast<std::int32_t>(c * maxImageTileW);
            const auto dy = static_cast<std::int32_t>(r * maxImageTileH);
            tiles.push_back({dx, dy, std::min(maxImageTileW, w - dx), std::min(maxImageTileH, h - dy)});
        }
    return tiles;
}

awaitable<bool> G2Display::drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height, std::string elementId,
                                            std::optional<std::string>)
{
    const auto self = glasses_.handleOf(*this);
    // Counted before the tiles are listed, so a huge element costs nothing.
    const auto tileCount = width <= 0 || height <= 0
                               ? std::int64_t{0}
                               : (static_cast<std::int64_t>(width) + maxImageTileW - 1) / maxImageTileW *
                                     ((static_cast<std::int64_t>(height) + maxImageTileH - 1) / maxImageTileH);
    if (tileCount > static_cast<std::int64_t>(imageContainerIDPool.size())) {
        Bridge::log("G2: drawLayoutBitmap '" + elementId + "' " + std::to_string(width) + "x" + std::to_string(height) +
                    " needs " + std::to_string(tileCount) + " tiles — exceeds the " +
                    std::to_string(imageContainerIDPool.size()) + "-container pool, dropping");
        co_return false;
    }
    const auto tiles = imageTileRects(width, height);
    const auto absolute = [&](const std::array<std::int32_t, 4>& t) {
        return std::array<std::int32_t, 4>{x + t[0], y + t[1], t[2], t[3]};
    };
    if (const auto old = sceneImageByElement_.find(elementId); old != sceneImageByElement_.end()) {
        std::vector<std::array<std::int32_t, 4>> rects;
        for (const auto& t : tiles)
            rects.push_back(absolute(t));
        for (const auto id : old->second) {
            auto* c = imageContainer(id);
            if (!c || c->bmpData.empty())
                continue;
            if (std::find(rects.begin(), rects.end(), std::array{c->x, c->y, c->width, c->height}) != rects.end())
                continue;
            c->bmpData.clear();
            c->dirty = true;
            signalDisplayDirty();
        }
    }
    sceneImageByElement_.erase(elementId);
    std::vector<std::int32_t> ids;
    if (tiles.size() == 1) {
        if (!co_await displayBitmap(std::move(base64ImageData), x, y, width, height))
            co_return false;
        const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(),
                                     [&](const ImgContainer& c) { return c.matches(x, y, width, height); });
        if (it == imageContainers_.end())
            co_return false;
        ids.push_back(it->id);
    } else {
        const auto decoded = base64Decode(base64ImageData);
        if (!decoded) {
            Bridge::log("G2: drawLayoutBitmap - failed to decode base64");
            co_return false;
        }
        const auto grey = G2Bitmap::renderGrayscale(*decoded, width, height);
        if (!grey) {
            Bridge::log("G2: drawLayoutBitmap - failed to render grayscale");
            co_return false;
        }
        Bridge::log("G2: drawLayoutBitmap '" + elementId + "' " + std::to_string(width) + "x" + std::to_string(height) +
                    " → " + std::to_string(tiles.size()) + " tiles");
        for (const auto& tile : tiles) {
            const auto [dx, dy, w, h] = tile;
            auto bmp = G2Bitmap::build4BitBmpTile(*grey, width, dx, dy, w, h);
            if (!bmp) {
                Bridge::log("G2: drawLayoutBitmap - tile encode failed");
                co_return false;
            }
            const auto [ax, ay, aw, ah] = absolute(tile);
            // Structured bindings are copied in by name: not every compiler lets a lambda capture them.
            const auto it = std::find_if(
                imageContainers_.begin(), imageContainers_.end(),
                [ax = ax, ay = ay, aw = aw, ah = ah](const ImgContainer& c) { return c.matches(ax, ay, aw, ah); });
            if (it != imageContainers_.end()) {
                it->bmpData = std::move(*bmp);
                it->dirty = true;
                ids.push_back(it->id);
            } else {
                const auto id = addImageContainer(ax, ay, aw, ah, std::move(*bmp));
                if (auto* c = imageContainer(id))
                    c->dirty = true;
                ids.push_back(id);
                co_await requestPageRebuild();
            }
        }
        signalDisplayDirty();
    }
    const std::set<std::int32_t> taken(ids.begin(), ids.end());
    for (auto it = sceneImageByElement_.begin(); it != sceneImageByElement_.end();) {
        std::erase_if(it->second, [&](std::int32_t id) { return taken.contains(id); });
        it = it->second.empty() ? sceneImageByElement_.erase(it) : std::next(it);
    }
    sceneImageByElement_[elementId] = ids;
    co_return true;
}

} // namespace vorlen::g2
