// The display side of the G2 driver: the page model and its reconciliation, pictures and their transfer,
// bitmap tiles, scene frames, the glasses' dashboard, and the microphone and IMU switches.
#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/g2/proto/DashboardProto.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/display/G2Bitmap.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/pairing/G2SetupMessages.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>

namespace vorlen::g2 {

namespace {

// Strict standard base64: any character outside the alphabet, or padding out of place, fails.
std::optional<Bytes> decodeBase64(std::string_view text)
{
    // Built once on first use. Each byte value maps to its 6-bit number or to -1, and "=" is among
    // the -1 entries because padding is handled before the lookup.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    // Padded base64 comes in groups of four. An empty text passes and gives an empty result, which
    // is not the same as a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only as the third or fourth character of the last group. Anywhere
            // else "=" falls through to the table and fails there.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Rejects a group such as "AB=C", where a character follows the padding.
            if (pad > 0)
                return std::nullopt;
            v[k] = table[static_cast<unsigned char>(c)];
            if (v[k] < 0)
                return std::nullopt;
        }
        // Four 6-bit values form 24 bits, which are taken out as three bytes. "TWFu" is 19, 22, 5
        // and 46, so n is 0x4D616E, the bytes of "Man".
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // Each padding sign drops one byte from the end: "TQ==" leaves only 0x4D.
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// Counts the bytes that do not continue a UTF-8 sequence, so "é" with its two bytes counts once.
// These are code points, not user-perceived characters; the number is only used for a log line.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A text as a double-quoted literal, the way a debugger prints it.
std::string debugQuoted(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // A zero-width space cannot be seen in a log, so its three bytes are written as an
            // escape. The index skips two bytes here and the loop skips the third.
            if (text.substr(i, 3) == "\xE2\x80\x8B") {
                out += "\\u{200B}";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// An empty text is blank, but a zero-width space is not, because only ASCII white space is tested.
// reconcileDisplay relies on this: the "\n" that clearDisplay writes does not bring a page back.
bool blankText(std::string_view text)
{
    std::string_view rest = text;
    while (!rest.empty()) {
        const unsigned char c = static_cast<unsigned char>(rest.front());
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
            rest.remove_prefix(1);
        } else {
            return false;
        }
    }
    return true;
}

std::string rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

std::int64_t steadyMillis(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// "2023-11-14 22:13:20 +0000" for a moment in seconds since 1970.
std::string utcDateText(double secondsSince1970)
{
    // Rounds down and not toward zero, so -0.5 is shown as the last second of 1969.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    // A year that does not fit the calendar structure makes the conversion fail; the log then
    // shows the plain number.
    if (!gmtime_r(&whole, &utc))
        return std::to_string(secondsSince1970);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

} // namespace

// Both are needed: the setting must be on and the count of dashboardShowing_ above zero. While
// this holds, drawing and page rebuilds keep away from the display.
bool G2::nativeDashboardShowing() const
{
    return storeFlag("bluetooth", "use_native_dashboard") && dashboardShowing_ > 0;
}

// ---- the page model

std::int32_t G2::addTextContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  std::string content, std::int32_t borderWidth, std::int32_t borderColor,
                                  std::int32_t borderRadius, std::int32_t paddingLength)
{
    // Containers are appended, so the front is the oldest. Evicting it at a full pool frees an id
    // for the search below, and any pointer or iterator into the vector is invalid afterwards.
    if (textContainers_.size() >= textContainerIDPool.size()) {
        Bridge::log("G2: evicting oldest text container " + std::to_string(textContainers_.front().id));
        textContainers_.erase(textContainers_.begin());
    }
    std::int32_t id = textContainerIDPool.front();
    // Takes the first pool id that no container uses, so ids return to use after a removal and an
    // id alone does not identify a container for long.
    for (const auto candidate : textContainerIDPool)
        if (!textContainer(candidate)) {
            id = candidate;
            break;
        }
    textContainers_.push_back(
        {id, x, y, width, height, std::move(content), borderWidth, borderColor, borderRadius, paddingLength, 0});
    return id;
}

std::int32_t G2::addImageContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                   Bytes bmpData)
{
    // Works like the text pool: the oldest image gives way when all ids are taken. Callers mark
    // the new container dirty themselves, because the page message does not carry its pixels.
    if (imageContainers_.size() >= imageContainerIDPool.size()) {
        Bridge::log("G2: evicting oldest image container " + std::to_string(imageContainers_.front().id));
        imageContainers_.erase(imageContainers_.begin());
    }
    std::int32_t id = imageContainerIDPool.front();
    for (const auto candidate : imageContainerIDPool)
        if (!imageContainer(candidate)) {
            id = candidate;
            break;
        }
    imageContainers_.push_back({id, x, y, width, height, std::move(bmpData), false});
    return id;
}

// The pointer is good only until the vector changes. Code that suspends must look the container up
// again by id, as reconcileDisplay does.
G2::TextContainer* G2::textContainer(std::int32_t id)
{
    const auto it = std::find_if(textContainers_.begin(), textContainers_.end(), [&](auto& c) { return c.id == id; });
    return it == textContainers_.end() ? nullptr : &*it;
}

G2::ImgContainer* G2::imageContainer(std::int32_t id)
{
    const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(), [&](auto& c) { return c.id == id; });
    return it == imageContainers_.end() ? nullptr : &*it;
}

// Shortens a text until the whole encoded update fits into one message. It repeats because the
// limit applies to the message and not to the text.
std::string G2::fitTextContent(std::string content) const
{
    // Measures by encoding a real update with the last id of the pool, so the fields around the
    // text are counted too.
    const auto fits = [](const std::string& text) {
        return RidaRazProto::updateTextMessage(textContainerIDPool.back(), 0, static_cast<std::int32_t>(text.size()),
                                               text)
                   .size() <= EvenBLETransport::MAX_MESSAGE_PAYLOAD;
    };
    if (fits(content))
        return content;
    const auto original = content.size();
    while (!content.empty() && !fits(content)) {
        const auto excess =
            RidaRazProto::updateTextMessage(0, 0, static_cast<std::int32_t>(content.size()), content).size() -
            EvenBLETransport::MAX_MESSAGE_PAYLOAD;
        // Takes away at least one byte in each pass, so the loop ends, and never more than there
        // are, so the subtraction cannot wrap.
        auto cut = content.size() - std::min(content.size(), std::max<std::size_t>(excess, 1));
        // Back up to the first byte of a character.
        while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80)
            --cut;
        content.resize(cut);
    }
    Bridge::log("G2: text of " + std::to_string(original) + " bytes cut to " + std::to_string(content.size()) +
                " bytes, the most one text update carries");
    return content;
}

// Sends the whole layout in one message and prunes the image list on the way. Text content travels
// with its container, but for images only the rectangle, id and name do; the pixels follow through
// sendImageData.
void G2::createPageWithContainers()
{
    std::vector<Bytes> textProperties;
    // A 1 by 1 container with id 0 and no content goes first on each page, ahead of the real ones.
    // It is the only one that passes true for the flag before the content.
    textProperties.push_back(
        RidaRazProto::textContainerProperty(0, 0, 1, 1, 0, 0, 0, 0, 0, std::string("evt-0"), true, std::string()));
    for (const auto& c : textContainers_) {
        textProperties.push_back(RidaRazProto::textContainerProperty(c.x, c.y, c.width, c.height, c.borderWidth,
                                                                     c.borderColor, c.borderRadius, c.paddingLength,
                                                                     c.id, c.name(), false, c.content));
        Bridge::log("G2: page-comp text id=" + std::to_string(c.id) + " rect=" + rect(c.x, c.y, c.width, c.height) +
                    " border=" + std::to_string(c.borderWidth) + "/" + std::to_string(c.borderRadius) + " pad=" +
                    std::to_string(c.paddingLength) + " contentLen=" + std::to_string(characterCount(c.content)));
    }
    for (const auto& c : imageContainers_)
        Bridge::log("G2: page-comp image id=" + std::to_string(c.id) + " rect=" + rect(c.x, c.y, c.width, c.height) +
                    " bytes=" + std::to_string(c.bmpData.size()));
    std::vector<ImgContainer> kept;
    std::set<std::int32_t> seen;
    // Keeps the first container for each id and drops those without pixels, with a repeated id or
    // with an id outside the pool. This is where containers emptied by clearDisplay and
    // removeLayoutElement leave the list.
    for (auto& c : imageContainers_) {
        if (c.bmpData.empty()) {
            Bridge::log("G2: removing empty image container " + std::to_string(c.id));
            continue;
        }
        if (!seen.insert(c.id).second) {
            Bridge::log("G2: removing duplicate image container " + std::to_string(c.id));
            continue;
        }
        if (std::find(imageContainerIDPool.begin(), imageContainerIDPool.end(), c.id) != imageContainerIDPool.end())
            kept.push_back(std::move(c));
    }
    imageContainers_ = std::move(kept);
    std::vector<Bytes> imageProperties;
    for (const auto& c : imageContainers_)
        imageProperties.push_back(RidaRazProto::imageContainerProperty(c.x, c.y, c.width, c.height, c.id, c.name()));
    const auto magic = queues_->sendManager.nextMagicRandom();
    Bytes message;
    // A page that is already up is replaced in place; after a shutdown it has to be created anew.
    if (pageCreated_) {
        Bridge::log("G2: createPageWithContainers() - using rebuildPageMessage");
        message = RidaRazProto::rebuildPageMessage(textProperties, imageProperties, magic, activeMenuAppId_);
    } else {
        Bridge::log("G2: createPageWithContainers() - using createPageMessage (first time)");
        message = RidaRazProto::createPageMessage(textProperties, imageProperties, magic, activeMenuAppId_);
    }
    // A new number makes the delayed checks of confirmImuReporting for the old page end by
    // themselves.
    ++pageGeneration_;
    // Reports from the old page must not count as proof that the new one delivers IMU data.
    lastImuReportTimestamp_.reset();
    if (message.size() > EvenBLETransport::MAX_MESSAGE_PAYLOAD)
        Bridge::log("G2: createPageWithContainers() - page message of " + std::to_string(message.size()) +
                    " bytes exceeds what one message carries, not sent");
    else
        queues_->sendRidaRazCommand(message);
    pageCreated_ = true;
}

// Only takes the page down, in spite of its name: it sends the shutdown and waits. The new page
// comes from a later reconcileDisplay that finds pending content.
awaitable<void> G2::rebuildPage()
{
    // Holds the driver alive while the coroutine is suspended. The other coroutines here do this
    // for the same reason.
    const auto self = shared_from_this();
    queues_->sendRidaRazCommand(RidaRazProto::shutdownMessage(0));
    pageCreated_ = false;
    // Stored as well as slept on, because reconcileDisplay may run during the wait and must not
    // build the page too early.
    teardownEnds_ = Clock::now() + pageTeardownWait;
    co_await sleepFor(pageTeardownWait);
}

awaitable<void> G2::requestPageRebuild()
{
    // Inside a batch the wish is only noted. Whoever opened the batch does one rebuild at its end,
    // so ten changed elements cause one teardown and not ten.
    if (sceneBatchDepth_ > 0) {
        sceneStructuralPending_ = true;
        co_return;
    }
    co_await coalescedPageRebuild();
}

awaitable<void> G2::coalescedPageRebuild()
{
    const auto self = shared_from_this();
    // A page that is up is taken down. If it is already down, a second shutdown would only
    // lengthen the gap, so the dirty signal is enough.
    if (pageCreated_) {
        co_await rebuildPage();
        co_return;
    }
    Bridge::log("G2: structural change while page down — deferring to reconcile rebuild (no extra shutdown)");
    signalDisplayDirty();
}

// Brings the full state back in a fixed order: page, pictures, IMU, microphone. The page has to be
// first, since the IMU sync does nothing without it and the microphone restart would call back
// into this method.
awaitable<void> G2::rebuildState()
{
    const auto self = shared_from_this();
    if (!connectionSession_.isReady() || isDisconnecting_)
        co_return;
    // The connection may drop and come back during the waits. Comparing the generation stops this
    // run from sending old state into the new session, which a ready check alone would not notice.
    const auto generation = connectionSession_.generation();
    const auto stillCurrent = [&] {
        return connectionSession_.generation() == generation && connectionSession_.isReady();
    };
    Bridge::log("G2: rebuildState()");
    createPageWithContainers();
    co_await sleepFor(pageTeardownWait);
    if (!stillCurrent())
        co_return;
    for (auto& c : imageContainers_) {
        if (c.bmpData.empty())
            continue;
        Bridge::log("G2: rebuildState() - marking container " + std::to_string(c.id) + " dirty (" +
                    std::to_string(c.bmpData.size()) + " bytes)");
        // The new page knows only the frames of the images, so each one with pixels is marked to
        // be sent again by the next reconcile pass.
        c.dirty = true;
    }
    signalDisplayDirty();
    co_await sleepFor(pageTeardownWait);
    if (!stillCurrent())
        co_return;
    // No value means that the stored setting decides, so a rebuild restores the IMU as it was last
    // wanted.
    syncImuReportingWithIntent(std::nullopt, RidaRazProto::imuPaceP100);
    // One attempt is already used by the command above, so one less remains. The page number is
    // read after createPageWithContainers has raised it.
    confirmImuReporting(pageGeneration_, Clock::wallMillis(), RidaRazProto::g2ImuMaxControlAttempts - 1);
    restartMicIfAlreadyEnabled();
}

// Brings the glasses in line with the model. With a page up it sends pending texts and dirty
// images; with the page down it decides whether there is reason to build one, and sends nothing
// else in that pass.
awaitable<void> G2::reconcileDisplay()
{
    const auto self = shared_from_this();
    if (pageCreated_) {
        // Each waiting text goes out once per pass and its counter drops by one, so repeats are
        // spread over several passes. A counter of 3 means three passes.
        for (auto& c : textContainers_) {
            if (c.pendingSends <= 0)
                continue;
            Bridge::log("G2: updateText id=" + std::to_string(c.id) + " rect=" + rect(c.x, c.y, c.width, c.height) +
                        " bytes=" + std::to_string(c.content.size()) + " content=" + debugQuoted(c.content));
            queues_->sendRidaRazCommand(
                RidaRazProto::updateTextMessage(c.id, 0, static_cast<std::int32_t>(c.content.size()), c.content));
            --c.pendingSends;
        }
        std::size_t started = 0;
        // The number of transfers is limited to the pool size, so an image that is changed again
        // during each transfer cannot hold this pass forever. The page is tested each time because
        // it may go down while a transfer waits.
        while (pageCreated_ && started < imageContainerIDPool.size()) {
            // Searches from the start each time, since the transfer suspends and the vector may
            // have changed meanwhile.
            const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(),
                                         [](const ImgContainer& c) { return c.dirty; });
            if (it == imageContainers_.end())
                break;
            ++started;
            // A copy, so that new pixels arriving during the transfer change neither the data
            // being sent nor the comparison after it.
            const ImgContainer copy = *it;
            if (!copy.bmpData.empty()) {
                co_await sendImageData(copy.id, copy.name(), copy.bmpData);
                // Clears the mark only if the container still exists and still has the pixels just
                // sent. A picture that came in between stays dirty and gets its own transfer.
                if (auto* c = imageContainer(copy.id); c && c->bmpData == copy.bmpData)
                    c->dirty = false;
            } else {
                // A dirty container without pixels has to be wiped, so a blank picture of its size
                // is sent. If none can be built, nothing is sent and the mark still goes.
                if (auto blank = G2Bitmap::blankBmp(copy.width, copy.height))
                    co_await sendImageData(copy.id, copy.name(), std::move(*blank));
                if (auto* c = imageContainer(copy.id); c && c->bmpData.empty())
                    c->dirty = false;
            }
        }
        co_return;
    }
    // Only content that can be seen is worth a new page. Cleared texts and emptied images wait
    // without bringing it back, or clearing the display would raise an empty page.
    const bool pendingText = std::any_of(textContainers_.begin(), textContainers_.end(), [](const TextContainer& c) {
        return c.pendingSends > 0 && !blankText(c.content);
    });
    const bool pendingImage = std::any_of(imageContainers_.begin(), imageContainers_.end(),
                                          [](const ImgContainer& c) { return c.dirty && !c.bmpData.empty(); });
    if (!pendingText && !pendingImage)
        co_return;
    // The glasses get the whole teardown wait before the page comes back; a later tick rebuilds it.
    if (teardownEnds_ && Clock::now() < *teardownEnds_)
        co_return;
    // The page would cover the dashboard, so the pending marks stay and a pass after its closing
    // picks them up.
    if (nativeDashboardShowing())
        co_return;
    Bridge::log("G2: reconcileDisplay() - page down with pending content, rebuilding once");
    co_await rebuildState();
}

// Rebuilds when the page is down or the microphone is not as the store wants it. Many events may
// call this, so it lets one rebuild run at a time and keeps a pause between two of them.
void G2::recoverPageAndMic(const std::string& reason)
{
    if (!connectionSession_.isReady() || isDisconnecting_)
        return;
    const auto now = Clock::now();
    const bool micWanted = storeFlag("glasses", "micEnabled");
    // All is well when the page is up and the active microphone state equals the wanted one; a
    // microphone that is off and should be off is no reason to rebuild.
    if ((pageCreated_ && ridaRazMicActive_ == micWanted) || recoveryInFlight_)
        return;
    if (lastRecoveryRebuild_ &&
        std::chrono::milliseconds(steadyMillis(now) - steadyMillis(*lastRecoveryRebuild_)) < RECOVERY_DEBOUNCE_MS)
        return;
    recoveryInFlight_ = true;
    // Set before the work starts, so the pause counts from the beginning of a rebuild and not from
    // its end.
    lastRecoveryRebuild_ = now;
    const auto generation = connectionSession_.generation();
    Bridge::log("G2: recover(" + reason + ") — rebuilding RidaRaz page");
    // The task holds only a weak pointer until it runs, so a waiting recovery does not keep a
    // discarded driver alive. Pointer and generation are passed as parameters because captures
    // would not outlive the lambda.
    host_->runtime().spawn(
        [](std::weak_ptr<G2> weak, std::uint64_t generation) -> awaitable<void> {
            const auto self = weak.lock();
            if (!self)
                co_return;
            co_await self->rebuildState();
            // A refresh is asked for only in the session that started the recovery; after a
            // reconnect it would belong to another one.
            if (self->connectionSession_.generation() == generation && self->connectionSession_.isReady()) {
                self->host_->requestDisplayRefresh();
                self->recoveryInFlight_ = false;
            }
        }(weak_from_this(), generation),
        "G2 page recovery");
}

// Blanks what is shown, then removes text containers that cover only part of the display. The
// blanking works without a new page; the removal changes the layout and needs one.
void G2::clearDisplay()
{
    Bridge::log("G2: clearDisplay()");
    for (auto& c : textContainers_) {
        // A newline takes the place of the old text on the glasses, and blankText still counts it
        // as nothing to show.
        c.content = "\n";
        // One send and the set number of repeats, which reconcileDisplay works off one per pass.
        c.pendingSends = 1 + EVEN_HUB_RESEND_COUNT;
    }
    for (auto& c : imageContainers_)
        if (!c.bmpData.empty()) {
            c.bmpData.clear();
            // Emptied and dirty together tell reconcileDisplay to send a blank picture of the same
            // size.
            c.dirty = true;
        }
    signalDisplayDirty();
    std::set<std::int32_t> husks;
    // A container that starts at 0,0 and is at least as large as the display stays, so a plain
    // full-screen text needs no rebuild after clearing.
    for (const auto& c : textContainers_)
        if (!(c.x == 0 && c.y == 0 && c.width >= displayWidth && c.height >= displayHeight))
            husks.insert(c.id);
    if (husks.empty())
        return;
    std::erase_if(textContainers_, [&](const TextContainer& c) { return husks.contains(c.id); });
    // The element map must lose these entries too. The ids return to the pool, and an old entry
    // would later point to a container of another element.
    std::erase_if(sceneTextByElement_, [&](const auto& entry) { return husks.contains(entry.second); });
    sceneImageByElement_.clear();
    Bridge::log("G2: clearDisplay() — purging " + std::to_string(husks.size()) +
                " positioned husk container(s), one rebuild");
    // This method is no coroutine and cannot wait for the teardown, so the rebuild runs as a task
    // of its own.
    host_->runtime().spawn(
        [](std::weak_ptr<G2> weak) -> awaitable<void> {
            if (const auto self = weak.lock())
                co_await self->coalescedPageRebuild();
        }(weak_from_this()),
        "G2 clear rebuild");
}

// ---- pictures

std::optional<Bytes> G2::convertToG2Bmp(std::span<const std::uint8_t> encoded, std::int32_t containerWidth,
                                        std::int32_t containerHeight) const
{
    // An area of zero or less cannot hold a picture, so it is refused before any decoding.
    if (containerWidth <= 0 || containerHeight <= 0) {
        Bridge::log("G2: convertToG2Bmp - failed to create CGContext");
        return std::nullopt;
    }
    // Works in two steps, first grey samples in the container's size and then the BMP around them.
    // A failure of either gives nothing, with a log line that tells which.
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

// A container is recognised by its rectangle. The same four numbers reuse it and change only the
// pixels, while any other rectangle adds a container and needs a new page. True means that the
// picture is in the model, not that the glasses show it yet.
awaitable<bool> G2::displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                  std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                  std::optional<std::int32_t> height)
{
    const auto self = shared_from_this();
    // Each missing number is filled in on its own, so a call with only x and y gets an area of 200
    // by 100.
    const auto rx = x.value_or(188), ry = y.value_or(44), rw = width.value_or(200), rh = height.value_or(100);
    if (nativeDashboardShowing())
        co_return false;
    const auto decoded = decodeBase64(base64ImageData);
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
        // Looked up by id and not by the old iterator, which the insertion made invalid.
        if (auto* c = imageContainer(id))
            c->dirty = true;
        signalDisplayDirty();
        Bridge::log("G2: displayBitmap() - added container " + std::to_string(id) + " for rect " +
                    rect(rx, ry, rw, rh) + ", rebuilding page");
        // The layout of a running page does not know the new rectangle, so the pixels would have
        // no place without this.
        co_await requestPageRebuild();
        co_return true;
    }
    // The iterator may be used here because nothing has suspended since the search.
    it->bmpData = std::move(*bmp);
    it->dirty = true;
    signalDisplayDirty();
    Bridge::log("G2: displayBitmap() - reusing container " + std::to_string(it->id) + " for rect " +
                rect(rx, ry, rw, rh));
    // With the page down this does not tear anything down; inside a batch it is only noted,
    // otherwise it signals the display again.
    if (!pageCreated_)
        co_await requestPageRebuild();
    co_return true;
}

// Sends one picture in fragments and waits for the answer to each before the next. A missing
// answer ends the attempt, and the next one starts again from the first fragment. After the last
// attempt it only logs, so the caller learns nothing of the failure.
awaitable<void> G2::sendImageData(std::int32_t containerID, std::string containerName, Bytes bmpData)
{
    const auto self = shared_from_this();
    if (bmpData.empty())
        co_return;
    const auto total = static_cast<std::int32_t>(bmpData.size());
    for (std::int64_t attempt = 1; attempt <= IMG_MAX_ATTEMPTS; ++attempt) {
        // Each attempt gets its own number from 0 to 255, and 255 is followed by 0. The wait is
        // for this session and fragment, so an answer to an earlier attempt has a different
        // number.
        imageSessionCounter_ = (imageSessionCounter_ + 1) % 256;
        const auto session = imageSessionCounter_;
        bool complete = true;
        std::int32_t fragment = 0;
        // The offset moves on only after an answer, and the last fragment may be shorter: a
        // picture of two and a half fragment sizes takes fragments 0, 1 and 2. The span points
        // into bmpData, which this coroutine owns by value.
        for (std::size_t offset = 0; offset < bmpData.size(); ++fragment) {
            const auto end = std::min(offset + imageFragmentSize, bmpData.size());
            const std::span<const std::uint8_t> bytes(bmpData.data() + offset, end - offset);
            queues_->sendRidaRazCommand(RidaRazProto::updateImageRawDataMessage(
                containerID, containerName, static_cast<std::int32_t>(session), total, 0, fragment,
                static_cast<std::int32_t>(bytes.size()), bytes));
            if (!co_await awaitImageAck(session, fragment)) {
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

// Covers an area with tiles no larger than the display accepts, row by row from the top left. The
// last column and row take what is left, so the tiles neither overlap nor reach past the area.
std::vector<std::array<std::int32_t, 4>> G2::imageTileRects(std::int32_t w, std::int32_t h)
{
    std::vector<std::array<std::int32_t, 4>> tiles;
    if (w <= 0 || h <= 0)
        return tiles;
    // Rounds up in 64 bits, because adding the tile size to a width near the 32-bit limit would
    // overflow. A width of one tile plus 10 gives two columns, the second 10 wide.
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

// Draws an element's picture with one container per tile and records which containers belong to
// it. This record lets a later call blank the places the element has left, and lets
// removeLayoutElement find them.
awaitable<bool> G2::drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::string elementId, std::optional<std::string>)
{
    const auto self = shared_from_this();
    // Counted before the tiles are listed, so a huge element costs nothing.
    const auto tileCount = width <= 0 || height <= 0
                               ? std::int64_t{0}
                               : (static_cast<std::int64_t>(width) + maxImageTileW - 1) / maxImageTileW *
                                     ((static_cast<std::int64_t>(height) + maxImageTileH - 1) / maxImageTileH);
    // More tiles than ids would make them evict each other within one drawing, so the element is
    // refused as a whole.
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
    // Handles an element that moved or changed its size. Old containers at a rectangle that is
    // needed again are kept for reuse, and the others are emptied so that the former picture does
    // not stay visible.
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
    // Forgotten before drawing, so after a failure below the element has no entry instead of one
    // with old ids.
    sceneImageByElement_.erase(elementId);
    std::vector<std::int32_t> ids;
    if (tiles.size() == 1) {
        if (!co_await displayBitmap(std::move(base64ImageData), x, y, width, height))
            co_return false;
        // displayBitmap reports only success, so the id is found again by the rectangle. It may be
        // gone by now, because the call can suspend and another picture can evict it.
        const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(),
                                     [&](const ImgContainer& c) { return c.matches(x, y, width, height); });
        if (it == imageContainers_.end())
            co_return false;
        ids.push_back(it->id);
    } else {
        const auto decoded = decodeBase64(base64ImageData);
        if (!decoded) {
            Bridge::log("G2: drawLayoutBitmap - failed to decode base64");
            co_return false;
        }
        // The picture is rendered once in full size and then cut, so neighbouring tiles come from
        // the same samples and meet without a seam.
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
            // The tile offsets are relative to the element, while containers are placed on the
            // display. At x 100, a tile with offset 50 belongs at 150.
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
                // Outside a batch the first new tile takes the page down, and the requests for the
                // following ones find it down and only signal. Since this suspends, each tile
                // searches the vector anew.
                co_await requestPageRebuild();
            }
        }
        signalDisplayDirty();
    }
    // A container belongs to one element only. Reuse or eviction may have given this element an id
    // that another still lists, and removing that other element later would blank this picture.
    const std::set<std::int32_t> taken(ids.begin(), ids.end());
    for (auto it = sceneImageByElement_.begin(); it != sceneImageByElement_.end();) {
        std::erase_if(it->second, [&](std::int32_t id) { return taken.contains(id); });
        // An element that has lost all its containers leaves the map. erase returns the next
        // entry, so the walk stays valid.
        it = it->second.empty() ? sceneImageByElement_.erase(it) : std::next(it);
    }
    sceneImageByElement_[elementId] = ids;
    co_return true;
}

// ---- scenes

awaitable<void> G2::applySceneFrame(SceneFrame frame)
{
    const auto self = shared_from_this();
    // While the depth is above zero, requestPageRebuild only takes notes. The matching decrement
    // has to be reached on each path, or no later change would get its rebuild.
    ++sceneBatchDepth_;
    sceneStructuralPending_ = false;
    // Elements the host removed give their containers back before a replay forgets which ones they were.
    if (frame.replay) {
        // Has to come before onSceneReplay, which clears the two maps that removeLayoutElement
        // uses to find the containers.
        for (const auto& id : frame.removed)
            co_await removeLayoutElement(id, frame.appId);
        co_await onSceneReplay(frame.appId);
    }
    std::set<std::string> present;
    for (const auto& element : frame.elements)
        present.insert(element.id);
    // An id that is both removed and present was replaced by a new element. Its old containers go
    // first, because a removal after the drawing would take away the new ones.
    if (!frame.replay)
        for (const auto& id : frame.removed)
            if (present.contains(id))
                co_await removeLayoutElement(id, frame.appId);
    for (const auto& element : frame.elements) {
        // A replay draws everything, since the maps were just emptied and unchanged elements have
        // to be entered again.
        if (!frame.replay && element.change == "unchanged")
            continue;
        if (element.type == "text") {
            co_await drawLayoutText(element.text.value_or(""), element.x, element.y, element.w, element.h,
                                    element.border, element.radius, element.id, frame.appId);
        } else if (element.type == "rect") {
            // A rectangle is a text container without text. The border is at least 1, because
            // without one there would be nothing to see.
            co_await drawLayoutText("", element.x, element.y, element.w, element.h, std::max(1, element.border),
                                    element.radius, element.id, frame.appId);
        } else if (element.type == "image") {
            // An image without data is passed over without a log line, and what the display shows
            // for it stays.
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
    // The noted changes of all elements end in this single rebuild. A frame that only changed the
    // content of existing containers skips it and avoids the teardown.
    if (sceneStructuralPending_) {
        sceneStructuralPending_ = false;
        Bridge::log("G2: applySceneFrame — structural changes, ONE coalesced rebuild for the whole frame");
        co_await coalescedPageRebuild();
    }
}

// Forgets which element owns which container but leaves the containers themselves, so an image
// drawn again at the same rectangle finds its old one.
awaitable<void> G2::onSceneReplay(std::string)
{
    sceneTextByElement_.clear();
    sceneImageByElement_.clear();
    co_return;
}

// Text and images leave in different ways. A text container is deleted at once, while an image
// container is emptied and marked dirty, so that a blank can be sent and the next page build drops
// it. An unknown id does nothing.
awaitable<void> G2::removeLayoutElement(std::string elementId, std::optional<std::string>)
{
    const auto self = shared_from_this();
    if (const auto text = sceneTextByElement_.find(elementId); text != sceneTextByElement_.end()) {
        // Copied before the erase, which destroys the entry it comes from; the id list of the
        // images below is copied for the same reason.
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
    for (const auto id : ids) {
        auto* c = imageContainer(id);
        // A container may have been evicted or emptied already; then there is nothing left to
        // wipe.
        if (!c || c->bmpData.empty())
            continue;
        c->bmpData.clear();
        c->dirty = true;
    }
    signalDisplayDirty();
    co_await requestPageRebuild();
}

// Opens a batch like applySceneFrame, so removing many elements costs one rebuild at most.
awaitable<void> G2::clearSceneElements(std::vector<std::string> elementIds)
{
    const auto self = shared_from_this();
    ++sceneBatchDepth_;
    for (const auto& id : elementIds)
        co_await removeLayoutElement(id, std::nullopt);
    --sceneBatchDepth_;
    if (sceneStructuralPending_) {
        sceneStructuralPending_ = false;
        co_await coalescedPageRebuild();
    }
}

// ---- the glasses' dashboard

std::int32_t G2::dashboardHalfDayFormat() const
{
    // The setting is passed on as an optional, so a host that never chose a clock format is told
    // apart from one that switched it off. The temperature unit below works the same way.
    return G2SetupMessages::dashboardHalfDayFormat(storeOptionalFlag("bluetooth", "twelve_hour_time"));
}

std::int32_t G2::dashboardTemperatureUnit() const
{
    return G2SetupMessages::dashboardTemperatureUnit(storeOptionalFlag("bluetooth", "metric_system"));
}

// Sends clock format and temperature unit in one command, both read from the store at this moment.
// It has to be called again after a change of either setting.
void G2::sendDashboardDisplaySettings()
{
    queues_->sendDashboardCommand(G2SetupMessages::dashboardDisplaySettings(
        queues_->sendManager.nextMagicRandom(), dashboardHalfDayFormat(), dashboardTemperatureUnit()));
}

void G2::setCalendarWidgetFirst()
{
    // Field 5 carries this order and field 4 its length, so both follow from the array and stay in
    // step when it changes. The log line below is fixed text and does not.
    static constexpr std::array<std::uint8_t, 5> order{3, 1, 2, 4, 5};
    ProtobufWriter widgets;
    widgets.writeInt32Field(1, 4);
    widgets.writeInt32Field(2, 3);
    widgets.writeBytesField(3, std::array<std::uint8_t, 3>{1, 2, 3});
    widgets.writeInt32Field(4, static_cast<std::int32_t>(order.size()));
    widgets.writeBytesField(5, order);
    widgets.writeInt32Field(6, dashboardHalfDayFormat());
    widgets.writeInt32Field(7, dashboardTemperatureUnit());
    // In protobuf a nested message is written behind its length, so the inner ones have to be
    // complete before they are put into the outer.
    ProtobufWriter settings;
    settings.writeMessageField(2, widgets.data);
    ProtobufWriter outer;
    outer.writeInt32Field(1, static_cast<std::int32_t>(DashboardProto::CommandId::dashboardReceive));
    outer.writeInt32Field(2, queues_->sendManager.nextMagicRandom());
    outer.writeMessageField(4, settings.data);
    queues_->sendDashboardCommand(outer.data);
    Bridge::log("G2: setCalendarWidgetFirst — widgetDisplayOrder [3, 1, 2, 4, 5]");
}

// Takes the driver's own page down so that the dashboard can show, and sends the stored depth a
// little later.
void G2::showDashboard()
{
    Bridge::log("G2: showDashboard()");
    dashboardShowing_ = 1;
    dashboardOpening_ = true;
    queues_->sendRidaRazCommand(RidaRazProto::shutdownMessage(0));
    pageCreated_ = false;
    // The stored micEnabled setting is left alone, so rebuildState switches the microphone on
    // again with the next page.
    ridaRazMicActive_ = false;
    // The depth is read when the delay is over, so a change made in between still counts; without
    // a usable number it is 0. The weak pointer lets the driver go away during the wait.
    postDelayed(host_->runtime(), dashboardDepthDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        const auto stored = self->host_->store().get("bluetooth", "dashboard_depth");
        self->setDashboardDepthOnly(stored ? intValue(*stored).value_or(0) : 0);
    });
}

void G2::sendCalendarEvents(const Dictionary& events)
{
    // Anything that is not a list counts as an empty one and therefore clears the calendar.
    const auto list = events.is_array() ? events : Dictionary::array();
    Bridge::log("G2: sendCalendarEvents — " + std::to_string(list.size()) + " events");
    if (list.empty()) {
        queues_->sendDashboardCommand(DashboardProto::calendarClear(queues_->sendManager.nextMagicRandom(), 1, 1));
        return;
    }
    // The protocol's counters are 32 bits wide, so the total is limited before the conversion.
    const auto total = static_cast<std::int32_t>(std::min<std::size_t>(list.size(), INT32_MAX));
    for (std::int32_t i = 0; i < total; ++i) {
        const auto& record = list[static_cast<std::size_t>(i)];
        if (!record.is_object())
            continue;
        const auto title = record.find("title");
        const auto time = record.find("time");
        const auto endDate = record.find("endDate");
        // Title, time and a numeric end date are required, and a record without one of them is
        // skipped. A location of the wrong type only leaves the location out.
        if (title == record.end() || !title->is_string() || time == record.end() || !time->is_string() ||
            endDate == record.end() || !endDate->is_number())
            continue;
        std::optional<std::string> location;
        if (const auto it = record.find("location"); it != record.end() && it->is_string())
            location = it->get<std::string>();
        // The id counts from 1 and the last number from 0: the second of three events is sent with
        // id 2, total 3 and number 1.
        sendCalendarEvent(title->get<std::string>(), location, time->get<std::string>(), endDate->get<double>(), i + 1,
                          total, i);
    }
}

void G2::sendCalendarEvent(const std::string& title, const std::optional<std::string>& location,
                           const std::optional<std::string>& time, double endDate, std::int32_t scheduleId,
                           std::int32_t scheduleTotal, std::int32_t scheduleNum)
{
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    // Converting a double outside the 64-bit range is undefined in C++, so this check has to come
    // first. The upper limit is excluded because 2^63 itself does not fit, while -2^63 does.
    if (!std::isfinite(endDate) || endDate >= int64Limit || endDate < -int64Limit) {
        Bridge::log("G2: sendCalendarEvent(" + title + ") - end date out of range, skipped");
        return;
    }
    Bridge::log("G2: sendCalendarEvent(" + title + ", endDate=" + utcDateText(endDate) + ")");
    const auto seconds = static_cast<std::int64_t>(endDate); // toward zero
    // The offset at the event's end, so an event past a daylight-saving change shows its own local time.
    const auto offset = zoneOffset_ ? zoneOffset_(seconds) : DevSettingsProto::localZoneOffsetSeconds(seconds);
    std::int64_t local = 0;
    // The glasses get local time in 32 bits. 1700000000 with an offset of 3600 gives 1700003600,
    // which is below the limit of 2147483647; an event beyond it is skipped and not wrapped into a
    // wrong date.
    if (__builtin_add_overflow(seconds, offset, &local) || local > std::numeric_limits<std::int32_t>::max() ||
        local < std::numeric_limits<std::int32_t>::min()) {
        Bridge::log("G2: sendCalendarEvent(" + title + ") - end timestamp does not fit 32 bits, skipped");
        return;
    }
    queues_->sendDashboardCommand(DashboardProto::calendarPush(queues_->sendManager.nextMagicRandom(), 1, scheduleId,
                                                               title, location, time, static_cast<std::int32_t>(local),
                                                               1, scheduleTotal, scheduleNum));
}

// Sends two separate commands, height before depth, and each limits its own value.
void G2::setDashboardPosition(std::int64_t height, std::int64_t depth)
{
    Bridge::log("G2: setDashboardPosition(height=" + std::to_string(height) + ", depth=" + std::to_string(depth) + ")");
    setDashboardHeightOnly(height);
    setDashboardDepthOnly(depth);
}

void G2::setDashboardHeightOnly(std::int64_t height)
{
    // Limited in 64 bits before the conversion, so a huge value becomes 12 and does not wrap: 15
    // gives 12 and -1 gives 0.
    const auto level = static_cast<std::int32_t>(std::clamp<std::int64_t>(height, 0, 12));
    Bridge::log("G2: setDashboardHeightOnly(" + std::to_string(level) + ")");
    queues_->sendG2SettingCommand(G2SettingProto::setScreenHeight(queues_->sendManager.nextMagicRandom(), level));
}

void G2::setDashboardDepthOnly(std::int64_t depth)
{
    // Depth has only the levels 0 to 2, so 5 is sent as 2.
    const auto level = static_cast<std::int32_t>(std::clamp<std::int64_t>(depth, 0, 2));
    Bridge::log("G2: setDashboardDepthOnly(" + std::to_string(level) + ")");
    queues_->sendG2SettingCommand(G2SettingProto::setScreenDepth(queues_->sendManager.nextMagicRandom(), level));
}

// Unlike height and depth, the level is not limited here; the caller has to pass one that the
// glasses accept and that fits 32 bits.
void G2::setBrightness(std::int64_t level, bool autoMode)
{
    Bridge::log("G2: setBrightness(" + std::to_string(level) + ", auto=" + (autoMode ? "true" : "false") + ")");
    const auto magic = queues_->sendManager.nextMagicRandom();
    queues_->sendG2SettingCommand(G2SettingProto::setBrightness(magic, static_cast<std::int32_t>(level), autoMode));
}

// ---- microphone and IMU

void G2::sendAudioControl(bool enable)
{
    queues_->sendRidaRazCommand(RidaRazProto::audioControlMessage(enable, 0));
}

// Switching off, or on from the off state with a page up, takes one command. Switching on without
// a page, or when the store already says on, goes through restartMic.
void G2::setMicEnabled(bool enabled)
{
    Bridge::log(std::string("G2: setMicEnabled(") + (enabled ? "true" : "false") + ")");
    if (enabled && !pageCreated_) {
        restartMic();
        return;
    }
    // The store says on, but the glasses may have stopped since, so off and on are sent again
    // instead of trusting the setting.
    if (enabled && storeFlag("glasses", "micEnabled")) {
        restartMic();
        return;
    }
    host_->store().apply("glasses", "micEnabled", enabled);
    sendAudioControl(enabled);
    ridaRazMicActive_ = enabled;
}

// Sends off, waits and sends on. The wish is stored first, because the path without a page relies
// on rebuildState reading it.
void G2::restartMic()
{
    host_->store().apply("glasses", "micEnabled", true);
    // Stays false during the gap, so the state shows what was last sent and not what is planned.
    ridaRazMicActive_ = false;
    sendAudioControl(false);
    postDelayed(host_->runtime(), micRestartDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // With the dashboard open there is no page for the microphone; the stored wish remains for
        // the next rebuild.
        if (!self || self->nativeDashboardShowing())
            return;
        if (self->pageCreated_) {
            self->sendAudioControl(true);
            self->ridaRazMicActive_ = true;
            return;
        }
        // Without a page, rebuildState makes one and then calls restartMicIfAlreadyEnabled. That
        // starts a second round, which finds the page up and sends on.
        self->host_->runtime().spawn(
            [](std::weak_ptr<G2> weak, DriverHostPtr host) -> awaitable<void> {
                if (const auto self = weak.lock())
                    co_await self->rebuildState();
                // The host is passed along by itself, so this refresh does not depend on the
                // driver still being there.
                host->requestDisplayRefresh();
            }(weak, self->host_),
            "G2 mic restart");
    });
}

// Turning the IMU on needs a page, so one is built first if it is missing. That rebuild applies
// the stored setting, and the sync after it applies the values given here.
awaitable<void> G2::setImuEnabled(bool enabled, std::int32_t reportFrq)
{
    const auto self = shared_from_this();
    Bridge::log(std::string("G2: setImuEnabled(") + (enabled ? "true" : "false") +
                ", frq=" + std::to_string(reportFrq) + ")");
    if (enabled && !pageCreated_)
        co_await rebuildState();
    syncImuReportingWithIntent(enabled, reportFrq);
}

void G2::restartMicIfAlreadyEnabled()
{
    if (storeFlag("glasses", "micEnabled"))
        restartMic();
}

// Sends the IMU command that fits the current wish; without a page it sends nothing. A given value
// beats the stored setting, which is read when none is given.
void G2::syncImuReportingWithIntent(std::optional<bool> forward, std::int32_t requestedReportPace)
{
    if (!pageCreated_)
        return;
    const bool intent = forward.value_or(storeFlag("bluetooth", "imu_enabled"));
    // The sensor may run although nobody wants its data: with the keepalive constant on and the
    // wish off, it is switched on at the keepalive pace and not at the requested one.
    const bool hardware = intent || RidaRazProto::g2ImuKeepaliveEnabled;
    const auto pace = intent ? requestedReportPace : RidaRazProto::g2ImuKeepaliveReportPace;
    Bridge::log(std::string("G2: syncing IMU stream — hardware=") + (hardware ? "true" : "false") +
                ", forward=" + (intent ? "true" : "false") + ", pace=" + std::to_string(pace));
    queues_->sendRidaRazCommand(
        RidaRazProto::imuControlMessage(hardware, pace, queues_->sendManager.nextMagicRandom()));
}

// Checks after a delay whether a report has arrived since the command and otherwise sends it
// again, with one attempt less each time. Started with 2, it repeats the command at most twice.
void G2::confirmImuReporting(std::uint64_t forPageGeneration, std::int64_t commandSentAt, int attemptsRemaining)
{
    if (attemptsRemaining <= 0)
        return;
    postDelayed(host_->runtime(), RidaRazProto::g2ImuConfirmationDelay,
                [weak = weak_from_this(), forPageGeneration, commandSentAt, attemptsRemaining] {
                    const auto self = weak.lock();
                    // A new page has its own number and its own chain of checks, so the chain of
                    // the old one ends here.
                    if (!self || !self->pageCreated_ || self->pageGeneration_ != forPageGeneration)
                        return;
                    // Both times have to be wall-clock milliseconds for this comparison. A report
                    // older than the command proves nothing about it.
                    if (self->lastImuReportTimestamp_ && *self->lastImuReportTimestamp_ >= commandSentAt)
                        return;
                    Bridge::log("G2: no IMU report received for page generation " + std::to_string(forPageGeneration) +
                                "; retrying control (" + std::to_string(attemptsRemaining) + " remaining)");
                    self->syncImuReportingWithIntent(std::nullopt, RidaRazProto::imuPaceP100);
                    // Takes the time of the new command, so the next check looks only for reports
                    // that came after it.
                    self->confirmImuReporting(forPageGeneration, Clock::wallMillis(), attemptsRemaining - 1);
                });
}

} // namespace vorlen::g2
