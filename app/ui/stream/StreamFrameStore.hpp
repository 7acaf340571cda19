#pragma once

#include "whip/WhipFrameSink.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vorlen::example {

// The one place the phone receiver's newest picture lives. The receiver writes from its streaming thread; the
// Stream tab's video items read from the UI thread, so an item made anew shows the latest picture at once.
class StreamFrameStore : public WhipFrameSink {
public:
    void showFrame(WhipVideoFrame frame) override;
    void clear() override;

    // The newest picture, none after a clear; shared, so a reader never copies the pixels.
    std::shared_ptr<const WhipVideoFrame> latest() const;
    // Changes with every picture and every clear: a reader redraws only when it moved.
    std::uint64_t generation() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const WhipVideoFrame> latest_;
    std::uint64_t generation_ = 0;
};

// The app's one store, fed by the view model's WHIP receiver and read by the phone-receiver surface.
std::shared_ptr<StreamFrameStore> phoneReceiverFrames();

} // namespace vorlen::example
