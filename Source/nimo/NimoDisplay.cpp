// The NIMO display: every operation builds the whole 500 x 220 page and hands it to the canvas pipeline.
#include "vorlen/nimo/Nimo.hpp"
#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/nimo/NimoCanvasImage.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <mutex>

namespace vorlen::nimo {

namespace {

// Scope for pages built by the direct display calls. Scene frames use appId, a colon and the
// epoch, so a scene scope can't equal this colon-free one.
constexpr const char* legacyScope = "legacy";

std::mutex workerMutex;
std::shared_ptr<WorkQueue>& workerOverride()
{
    // Null until useCanvasWorker() stores a queue; read and write it only with workerMutex held.
    static std::shared_ptr<WorkQueue> worker;
    return worker;
}

} // namespace

// Affects only instances that have yet to build their encoder, because canvasEncoder() reads the
// override once. Passing null brings back the default of one SerialWorker per instance.
void Nimo::useCanvasWorker(std::shared_ptr<WorkQueue> worker)
{
    std::lock_guard lock(workerMutex);
    workerOverride() = std::move(worker);
}

NimoCanvasEncoder& Nimo::canvasEncoder()
{
    if (!canvasEncoder_) {
        {
            // The inner block releases the mutex as soon as the pointer is copied, so the worker
            // is created without holding it.
            std::lock_guard lock(workerMutex);
            encoderQueue_ = workerOverride();
        }
        if (!encoderQueue_)
            encoderQueue_ = std::make_shared<SerialWorker>("NimoCanvasEncoder", SerialWorker::AtStop::dropQueued);
        // Deliveries come from the worker thread, so they reach the main loop through its thread-safe handle.
        NimoCanvasEncoder::Post main = [loop = host_->runtime().handle()](std::function<void()> work) {
            loop.post(std::move(work));
        };
        // A failed encode ends in this log line and never reaches the caller that submitted it.
        // Invalid is singled out because its detail comes from description() rather than what().
        canvasEncoder_ = NimoCanvasEncoder::create(main, encoderQueue_, [](const std::exception& error) {
            const auto* invalid = dynamic_cast<const NimoCanvasCodec::Invalid*>(&error);
            Bridge::log(std::string("NIMO: canvas encoding failed; retaining last valid scene: ") +
                        (invalid ? invalid->description() : std::string(error.what())));
        });
    }
    return *canvasEncoder_;
}

NimoCanvasCoordinator& Nimo::canvas()
{
    if (!canvas_) {
        // The coordinator is held by this object, so its callbacks take a weak pointer; a shared
        // one would form a cycle that keeps both alive.
        std::weak_ptr<Nimo> weak = weak_from_this();
        canvas_ = NimoCanvasCoordinator::create(
            host_->runtime(),
            {
                .writeCapacity =
                    [weak] {
                        const auto self = weak.lock();
                        if (!self || !self->peripheral_)
                            return 20;
                        // Caps the link's own limit at 512: a reported 185 stays 185, while 600
                        // becomes 512.
                        return static_cast<int>(std::min<std::size_t>(
                            512, self->peripheral_->maximumWriteValueLength(WriteType::withResponse)));
                    },
                .enqueue =
                    [weak](const std::vector<Bytes>& frames, std::function<void()> finalStarted,
                           std::function<void()> completed) {
                        const auto self = weak.lock();
                        // False when the object is gone or enqueueFrames() refuses; in those cases
                        // neither callback has been passed to the write queue.
                        return self && self->enqueueFrames(frames, std::move(finalStarted), std::move(completed));
                    },
                .reconnect =
                    [weak](const std::string& reason) {
                        if (auto self = weak.lock())
                            self->abortTransport(reason);
                    },
                .rejected =
                    [](int status) {
                        Bridge::log("NIMO: canvas rejected status=" + std::to_string(status) + "; not a render ACK");
                    },
            });
    }
    return *canvas_;
}

bool Nimo::enqueueFrames(const std::vector<Bytes>& frames, std::function<void()> finalStarted,
                         std::function<void()> completed)
{
    if (updating() || !peripheral_ || !txChar_)
        return false;
    return writes_->enqueue(peripheral_, txChar_, frames, std::move(finalStarted), std::move(completed));
}

bool Nimo::canvasReady(bool tws) const
{
    // An unset peerCompanionReady_ counts as ready, so only an explicit false holds back a
    // connected pair. Without tws the answer is false whatever the peer reported.
    return tws && peerCompanionReady_.value_or(true);
}

// Needs handshake_ to be set, as it is dereferenced for the initial readiness.
void Nimo::startCanvas()
{
    firmwareState_ = FirmwareState::current;
    canvas().activate();
    canvas().readiness(canvasReady(handshake_->twsConnected()), false);
}

// The closure can run after the caller has returned, so it must own whatever it uses. The finished
// page is offered to the canvas under the given scope, or dropped if this object is gone by then.
void Nimo::encodeCanvas(const std::string& scope, bool force, NimoCanvasEncoder::Encode encode)
{
    std::weak_ptr<Nimo> weak = weak_from_this();
    canvasEncoder().submit(std::move(encode), [weak, scope, force](const Bytes& content) {
        if (auto self = weak.lock())
            self->canvas().offer(content, scope, force);
    });
}

void Nimo::exit()
{
    // Both accessors create on demand, so calling exit() before anything was displayed still
    // builds the encoder and the coordinator.
    canvasEncoder().invalidate();
    canvas().exit();
}

void Nimo::clearDisplay()
{
    // Set at once, before the empty page has been encoded or offered.
    clearAsked_ = true;
    encodeCanvas(legacyScope, false, [] { return NimoCanvasCodec::replace({}); });
}

awaitable<void> Nimo::sendText(std::string text)
{
    co_await sendTextWall(std::move(text));
}

awaitable<void> Nimo::sendTextWall(std::string text)
{
    // The text box covers the full page with zero border width and radius. Awaiting this call
    // waits only for the submission, not for encoding or transfer.
    encodeCanvas(legacyScope, false, [text = std::move(text)] {
        return NimoCanvasCodec::replace(
            NimoCanvasCodec::text(text, 0, 0, NimoCanvasCodec::width, NimoCanvasCodec::height, 0, 0));
    });
    co_return;
}

awaitable<void> Nimo::sendDoubleTextWall(std::string top, std::string bottom)
{
    // Two newlines leave one blank line between the parts; an empty top still pushes the bottom
    // text down by two lines.
    co_await sendTextWall(top + "\n\n" + bottom);
}

awaitable<void> Nimo::sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius)
{
    encodeCanvas(legacyScope, false, [=, text = std::move(text)] {
        return NimoCanvasCodec::replace(NimoCanvasCodec::text(text, x, y, width, height, borderWidth, borderRadius));
    });
    co_return;
}

awaitable<bool> Nimo::displayBitmap(std::string base64ImageData, std::optional<std::int32_t> x,
                                    std::optional<std::int32_t> y, std::optional<std::int32_t> width,
                                    std::optional<std::int32_t> height)
{
    const int left = x.value_or(0);
    const int top = y.value_or(0);
    // A missing size extends to the page edge: x = 100 and y = 20 alone give 400 x 200. An x of
    // 500 gives width 0, which goes to the region check below.
    const int w = width ? *width : NimoCanvasCodec::width - left;
    const int h = height ? *height : NimoCanvasCodec::height - top;
    std::shared_ptr<const image::Bitmap> decoded;
    try {
        // Called only for the Invalid it throws, and ahead of decoding so that a bad rectangle
        // costs no image work.
        NimoCanvasCodec::region(left, top, w, h);
        // Decoding happens here rather than in the closure so that a bad image can still return
        // false. The closure shares the bitmap, so copying it doesn't copy pixels.
        decoded = std::make_shared<const image::Bitmap>(NimoCanvasImage::source(base64ImageData));
    } catch (const NimoCanvasCodec::Invalid& error) {
        Bridge::log("NIMO: displayBitmap failed: " + error.description());
        co_return false;
    }
    encodeCanvas(legacyScope, false, [decoded, left, top, w, h] {
        const Bytes grey = NimoCanvasImage::grayscale(*decoded, w, h);
        return NimoCanvasCodec::replace({NimoCanvasCodec::bitmap(left, top, w, h, grey)});
    });
    // True means the rectangle and image were accepted and the page submitted, not that it was
    // shown.
    co_return true;
}

awaitable<void> Nimo::applySceneFrame(SceneFrame frame)
{
    // App "a" at epoch 3 gives "a:3", so a new epoch changes the scope even for the same app.
    const std::string scope = frame.appId + ":" + std::to_string(frame.epoch);
    encodeCanvas(scope, frame.replay, [elements = std::move(frame.elements)] {
        return NimoCanvasCodec::scene(elements, NimoCanvasImage::decode);
    });
    co_return;
}

awaitable<void> Nimo::clearSceneElements(std::vector<std::string>)
{
    // The element ids are ignored: the whole page is cleared, under the legacy scope rather than
    // the scene's.
    clearDisplay();
    co_return;
}

} // namespace vorlen::nimo
