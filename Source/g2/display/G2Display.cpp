// The glasses' page: the page model and its reconciliation, its recovery, and the microphone and IMU switches the
// glasses forget with each page.
#include "vorlen/g2/display/G2Display.hpp"

#include "vorlen/g2/G2Glasses.hpp"
#include "vorlen/g2/G2StoreFlags.hpp"
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"
#include "vorlen/g2/pairing/G2Pairing.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"

#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/display/G2Bitmap.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace vorlen::g2 {

namespace {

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

std::int64_t steadyMillis(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

} // namespace

G2Display::G2Display(G2Glasses& glasses, G2WriteQueues& queues, const G2Pairing& pairing, G2PeriodicLoops& loops,
                     DriverHostPtr host)
    : glasses_(glasses), queues_(queues), pairing_(pairing), loops_(loops), host_(std::move(host))
{
}

const G2ConnectionSession& G2Display::session() const
{
    return pairing_.session();
}

std::weak_ptr<G2Display> G2Display::weakSelf()
{
    return glasses_.handleOf(*this);
}

bool G2Display::disconnecting() const
{
    return glasses_.isDisconnecting();
}

bool G2Display::storeFlag(std::string_view category, std::string_view key) const
{
    return g2::storeFlag(*host_, category, key);
}

std::optional<bool> G2Display::storeOptionalFlag(std::string_view category, std::string_view key) const
{
    return g2::storeOptionalFlag(*host_, category, key);
}

void G2Display::signalDisplayDirty()
{
    loops_.signalDisplayDirty();
}

std::int64_t G2Display::zoneOffsetAt(std::int64_t seconds) const
{
    return zoneOffset_ ? zoneOffset_(seconds) : DevSettingsProto::localZoneOffsetSeconds(seconds);
}

std::string G2Display::rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

void G2Display::pageLost()
{
    pageCreated_ = false;
    ridaRazMicActive_ = false;
}

void G2Display::connectionReset()
{
    pageCreated_ = false;
    clearAsked_ = false;
    clearTeardownDue_ = false;
    ++pageGeneration_;
    ridaRazMicActive_ = false;
    unaskedAudioStopped_ = false;
    recoveryInFlight_ = false;
    lastRecoveryRebuild_.reset();
    dashboardShowing_ = 0;
    dashboardOpening_ = false;
}

bool G2Display::nativeDashboardShowing() const
{
    return storeFlag("bluetooth", "use_native_dashboard") && dashboardShowing_ > 0;
}

// ---- the page model

std::int32_t G2Display::addTextContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         std::string content, std::int32_t borderWidth, std::int32_t borderColor,
                                         std::int32_t borderRadius, std::int32_t paddingLength)
{
    if (textContainers_.size() >= textContainerIDPool.size()) {
        Bridge::log("G2: evicting oldest text container " + std::to_string(textContainers_.front().id));
        textContainers_.erase(textContainers_.begin());
    }
    std::int32_t id = textContainerIDPool.front();
    for (const auto candidate : textContainerIDPool)
        if (!textContainer(candidate)) {
            id = candidate;
            break;
        }
    textContainers_.push_back(
        {id, x, y, width, height, std::move(content), borderWidth, borderColor, borderRadius, paddingLength, 0});
    return id;
}

std::int32_t G2Display::addImageContainer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                          Bytes bmpData)
{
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

G2Display::TextContainer* G2Display::textContainer(std::int32_t id)
{
    const auto it = std::find_if(textContainers_.begin(), textContainers_.end(), [&](auto& c) { return c.id == id; });
    return it == textContainers_.end() ? nullptr : &*it;
}

G2Display::ImgContainer* G2Display::imageContainer(std::int32_t id)
{
    const auto it = std::find_if(imageContainers_.begin(), imageContainers_.end(), [&](auto& c) { return c.id == id; });
    return it == imageContainers_.end() ? nullptr : &*it;
}

std::string G2Display::fitTextContent(std::string content) const
{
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

void G2Display::createPageWithContainers()
{
    std::vector<Bytes> textProperties;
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
    const auto magic = queues().sendManager.nextMagicRandom();
    Bytes message;
    if (pageCreated_) {
        Bridge::log("G2: createPageWithContainers() - using rebuildPageMessage");
        message = RidaRazProto::rebuildPageMessage(textProperties, imageProperties, magic, activeMenuAppId_);
    } else {
        Bridge::log("G2: createPageWithContainers() - using createPageMessage (first time)");
        message = RidaRazProto::createPageMessage(textProperties, imageProperties, magic, activeMenuAppId_);
    }
    ++pageGeneration_;
    lastImuReportTimestamp_.reset();
    if (message.size() > EvenBLETransport::MAX_MESSAGE_PAYLOAD)
        Bridge::log("G2: createPageWithContainers() - page message of " + std::to_string(message.size()) +
                    " bytes exceeds what one message carries, not sent");
    else
        queues().sendRidaRazCommand(message);
    pageCreated_ = true;
}

awaitable<void> G2Display::rebuildPage()
{
    const auto self = glasses_.handleOf(*this);
    takePageDown();
    co_await sleepFor(pageTeardownWait);
}

void G2Display::takePageDown()
{
    queues().sendRidaRazCommand(RidaRazProto::shutdownMessage(0));
    pageCreated_ = false;
    teardownEnds_ = Clock::now() + pageTeardownWait;
}

awaitable<void> G2Display::requestPageRebuild()
{
    if (sceneBatchDepth_ > 0) {
        sceneStructuralPending_ = true;
        co_return;
    }
    co_await coalescedPageRebuild();
}

awaitable<void> G2Display::coalescedPageRebuild()
{
    const auto self = glasses_.handleOf(*this);
    if (pageCreated_) {
        co_await rebuildPage();
        co_return;
    }
    Bridge::log("G2: structural change while page down — deferring to reconcile rebuild (no extra shutdown)");
    signalDisplayDirty();
}

awaitable<void> G2Display::rebuildState()
{
    const auto self = glasses_.handleOf(*this);
    co_await rebuildStateOf(weakSelf());
}

// Held weakly between its waits: a driver let go while the page is rebuilt is freed at once, and the rest is not done.
awaitable<void> G2Display::rebuildStateOf(std::weak_ptr<G2Display> weak)
{
    std::uint64_t generation = 0;
    {
        const auto self = weak.lock();
        if (!self || !self->session().isReady() || self->disconnecting())
            co_return;
        generation = self->session().generation();
        Bridge::log("G2: rebuildState()");
        self->createPageWithContainers();
    }
    const auto current = [&weak, generation]() -> std::shared_ptr<G2Display> {
        auto self = weak.lock();
        return self && self->session().generation() == generation && self->session().isReady() ? self : nullptr;
    };
    co_await sleepFor(pageTeardownWait);
    if (const auto self = current()) {
        for (auto& c : self->imageContainers_) {
            if (c.bmpData.empty())
                continue;
            Bridge::log("G2: rebuildState() - marking container " + std::to_string(c.id) + " dirty (" +
                        std::to_string(c.bmpData.size()) + " bytes)");
            c.dirty = true;
        }
        self->signalDisplayDirty();
    } else {
        co_return;
    }
    co_await sleepFor(pageTeardownWait);
    const auto self = current();
    if (!self)
        co_return;
    self->syncImuReportingWithIntent(std::nullopt, RidaRazProto::imuPaceP100);
    self->confirmImuReporting(self->pageGeneration_, uptimeMillis(), RidaRazProto::g2ImuMaxControlAttempts - 1);
    self->restartMicIfAlreadyEnabled();
}

awaitable<void> G2Display::reconcileDisplay()
{
    return reconcileOf(weakSelf());
}

// The loops run it, so it holds the display weakly between its waits, as the picture transfer does.
awaitable<void> G2Display::reconcileOf(std::weak_ptr<G2Display> weak)
{
    bool pageUp = false;
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        pageUp = self->pageCreated_;
        if (pageUp)
            for (auto& c : self->textContainers_) {
                if (c.pendingSends <= 0)
                    continue;
                Bridge::log("G2: updateText id=" + std::to_string(c.id) + " rect=" + rect(c.x, c.y, c.width, c.height) +
                            " bytes=" + std::to_string(c.content.size()) + " content=" + debugQuoted(c.content));
                self->queues().sendRidaRazCommand(
                    RidaRazProto::updateTextMessage(c.id, 0, static_cast<std::int32_t>(c.content.size()), c.content));
                --c.pendingSends;
            }
    }
    if (pageUp) {
        for (std::size_t started = 0;; ++started) {
            std::optional<ImgContainer> copy;
            {
                const auto self = weak.lock();
                if (!self || !self->pageCreated_ || started >= imageContainerIDPool.size())
                    co_return;
                const auto it = std::find_if(self->imageContainers_.begin(), self->imageContainers_.end(),
                                             [](const ImgContainer& c) { return c.dirty; });
                if (it == self->imageContainers_.end())
                    co_return;
                copy = *it;
            }
            if (!copy->bmpData.empty()) {
                co_await sendImageOf(weak, copy->id, copy->name(), copy->bmpData);
                const auto self = weak.lock();
                if (!self)
                    co_return;
                if (auto* c = self->imageContainer(copy->id); c && c->bmpData == copy->bmpData)
                    c->dirty = false;
            } else {
                if (auto blank = G2Bitmap::blankBmp(copy->width, copy->height))
                    co_await sendImageOf(weak, copy->id, copy->name(), std::move(*blank));
                const auto self = weak.lock();
                if (!self)
                    co_return;
                if (auto* c = self->imageContainer(copy->id); c && c->bmpData.empty())
                    c->dirty = false;
            }
        }
    }
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        const auto& texts = self->textContainers_;
        const auto& images = self->imageContainers_;
        const bool pendingText = std::any_of(texts.begin(), texts.end(), [](const TextContainer& c) {
            return c.pendingSends > 0 && !blankText(c.content);
        });
        const bool pendingImage = std::any_of(images.begin(), images.end(),
                                              [](const ImgContainer& c) { return c.dirty && !c.bmpData.empty(); });
        if (!pendingText && !pendingImage)
            co_return;
        // The glasses get the whole teardown wait before the page comes back; a later tick rebuilds it.
        if (self->teardownEnds_ && Clock::now() < *self->teardownEnds_)
            co_return;
        if (self->nativeDashboardShowing())
            co_return;
        Bridge::log("G2: reconcileDisplay() - page down with pending content, rebuilding once");
    }
    co_await rebuildStateOf(weak);
}

void G2Display::recoverPageAndMic(const std::string& reason)
{
    if (!session().isReady() || disconnecting())
        return;
    const auto now = Clock::now();
    const bool micWanted = storeFlag("glasses", "micEnabled");
    if ((pageCreated_ && ridaRazMicActive_ == micWanted) || recoveryInFlight_)
        return;
    if (lastRecoveryRebuild_ &&
        std::chrono::milliseconds(steadyMillis(now) - steadyMillis(*lastRecoveryRebuild_)) < RECOVERY_DEBOUNCE_MS)
        return;
    recoveryInFlight_ = true;
    lastRecoveryRebuild_ = now;
    const auto generation = session().generation();
    Bridge::log("G2: recover(" + reason + ") — rebuilding RidaRaz page");
    host_->runtime().spawn(
        [](std::weak_ptr<G2Display> weak, std::uint64_t generation) -> awaitable<void> {
            co_await rebuildStateOf(weak);
            const auto self = weak.lock();
            if (self && self->session().generation() == generation && self->session().isReady()) {
                self->host_->requestDisplayRefresh();
                self->recoveryInFlight_ = false;
            }
        }(weakSelf(), generation),
        "G2 page recovery");
}

bool G2Display::clearUnsent() const
{
    return clearAsked_ && pageCreated_ &&
           (clearTeardownDue_ ||
            std::any_of(textContainers_.begin(), textContainers_.end(),
                        [](const TextContainer& c) { return c.pendingSends > 0; }) ||
            std::any_of(imageContainers_.begin(), imageContainers_.end(),
                        [](const ImgContainer& c) { return c.dirty; }));
}

void G2Display::clearDisplay()
{
    Bridge::log("G2: clearDisplay()");
    clearAsked_ = true;
    for (auto& c : textContainers_) {
        c.content = "\n";
        c.pendingSends = 1 + EVEN_HUB_RESEND_COUNT;
    }
    for (auto& c : imageContainers_)
        if (!c.bmpData.empty()) {
            c.bmpData.clear();
            c.dirty = true;
        }
    signalDisplayDirty();
    std::set<std::int32_t> husks;
    for (const auto& c : textContainers_)
        if (!(c.x == 0 && c.y == 0 && c.width >= displayWidth && c.height >= displayHeight))
            husks.insert(c.id);
    if (husks.empty())
        return;
    std::erase_if(textContainers_, [&](const TextContainer& c) { return husks.contains(c.id); });
    std::erase_if(sceneTextByElement_, [&](const auto& entry) { return husks.contains(entry.second); });
    sceneImageByElement_.clear();
    Bridge::log("G2: clearDisplay() — purging " + std::to_string(husks.size()) +
                " positioned husk container(s), one rebuild");
    clearTeardownDue_ = true;
    host_->runtime().spawn(
        [](std::weak_ptr<G2Display> weak) -> awaitable<void> {
            const auto self = weak.lock();
            if (!self)
                co_return;
            self->clearTeardownDue_ = false;
            // Nothing follows the teardown wait, so none is held for.
            if (self->pageCreated_) {
                self->takePageDown();
                co_return;
            }
            Bridge::log("G2: structural change while page down — deferring to reconcile rebuild (no extra shutdown)");
            self->signalDisplayDirty();
        }(weakSelf()),
        "G2 clear rebuild");
}

// ---- microphone and IMU

void G2Display::sendAudioControl(bool enable, std::function<void(bool written)> written)
{
    queues().sendRidaRazCommand(RidaRazProto::audioControlMessage(enable, 0), false, true, std::move(written));
}

void G2Display::setMicEnabled(bool enabled)
{
    Bridge::log(std::string("G2: setMicEnabled(") + (enabled ? "true" : "false") + ")");
    if (enabled && !pageCreated_) {
        restartMic();
        return;
    }
    if (enabled && storeFlag("glasses", "micEnabled")) {
        restartMic();
        return;
    }
    host_->store().apply("glasses", "micEnabled", enabled);
    if (enabled) {
        sendAudioControl(enabled);
    } else {
        // Dropped unwritten, it went with the arm's link (the connection reset, or an arm gone). Written, audio still
        // on its way after it is no sign of glasses recording for no one.
        const auto number = micOff_.sent();
        sendAudioControl(enabled, [weak = weakSelf(), number](bool written) {
            auto self = weak.lock();
            if (!self)
                return;
            if (written)
                self->unaskedAudioStopped_ = true;
            written ? self->micOff_.confirmed(number) : self->micOff_.linkLost(number);
        });
    }
    ridaRazMicActive_ = enabled;
}

void G2Display::micAudioArrived()
{
    if (ridaRazMicActive_ || storeFlag("glasses", "micEnabled") || std::exchange(unaskedAudioStopped_, true))
        return;
    Bridge::log("G2: microphone audio unasked, switching it off");
    sendAudioControl(false);
}

void G2Display::restartMic()
{
    host_->store().apply("glasses", "micEnabled", true);
    ridaRazMicActive_ = false;
    sendAudioControl(false);
    postDelayed(host_->runtime(), micRestartDelay, [weak = weakSelf()] {
        const auto self = weak.lock();
        if (!self || self->nativeDashboardShowing())
            return;
        if (self->pageCreated_) {
            self->sendAudioControl(true);
            self->ridaRazMicActive_ = true;
            return;
        }
        self->host_->runtime().spawn(
            [](std::weak_ptr<G2Display> weak, DriverHostPtr host) -> awaitable<void> {
                if (!weak.expired())
                    co_await rebuildStateOf(weak);
                host->requestDisplayRefresh();
            }(weak, self->host_),
            "G2 mic restart");
    });
}

awaitable<void> G2Display::setImuEnabled(bool enabled)
{
    return setImuEnabled(enabled, 100);
}

awaitable<void> G2Display::setImuEnabled(bool enabled, std::int32_t reportFrq)
{
    const auto self = glasses_.handleOf(*this);
    Bridge::log(std::string("G2: setImuEnabled(") + (enabled ? "true" : "false") +
                ", frq=" + std::to_string(reportFrq) + ")");
    if (enabled && !pageCreated_)
        co_await rebuildState();
    syncImuReportingWithIntent(enabled, reportFrq);
}

void G2Display::restartMicIfAlreadyEnabled()
{
    if (storeFlag("glasses", "micEnabled"))
        restartMic();
}

void G2Display::syncImuReportingWithIntent(std::optional<bool> forward, std::int32_t requestedReportPace)
{
    if (!pageCreated_)
        return;
    const bool intent = forward.value_or(storeFlag("bluetooth", "imu_enabled"));
    const bool hardware = intent || RidaRazProto::g2ImuKeepaliveEnabled;
    const auto pace = intent ? requestedReportPace : RidaRazProto::g2ImuKeepaliveReportPace;
    Bridge::log(std::string("G2: syncing IMU stream — hardware=") + (hardware ? "true" : "false") +
                ", forward=" + (intent ? "true" : "false") + ", pace=" + std::to_string(pace));
    queues().sendRidaRazCommand(
        RidaRazProto::imuControlMessage(hardware, pace, queues().sendManager.nextMagicRandom()));
}

void G2Display::confirmImuReporting(std::uint64_t forPageGeneration, std::int64_t commandSentAt, int attemptsRemaining)
{
    if (attemptsRemaining <= 0)
        return;
    postDelayed(host_->runtime(), RidaRazProto::g2ImuConfirmationDelay,
                [weak = weakSelf(), forPageGeneration, commandSentAt, attemptsRemaining] {
                    const auto self = weak.lock();
                    if (!self || !self->pageCreated_ || self->pageGeneration_ != forPageGeneration)
                        return;
                    if (self->lastImuReportTimestamp_ && *self->lastImuReportTimestamp_ >= commandSentAt)
                        return;
                    Bridge::log("G2: no IMU report received for page generation " + std::to_string(forPageGeneration) +
                                "; retrying control (" + std::to_string(attemptsRemaining) + " remaining)");
                    self->syncImuReportingWithIntent(std::nullopt, RidaRazProto::imuPaceP100);
                    self->confirmImuReporting(forPageGeneration, uptimeMillis(), attemptsRemaining - 1);
                });
}

} // namespace vorlen::g2
