// AR99 firmware-update replies: each input is a run of frames, each prefixed by one byte giving its length, fed to
// the update manager while it serves a loaded image to a recording transport. Whatever the glasses send, every
// data frame stays inside the image and the update ends at most once.
#include "support/FuzzSupport.hpp"
#include "vorlen/ar99/Ar99OtaManager.hpp"
#include "vorlen/ar99/Ar99OtaProtocol.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

using namespace vorlen;
using namespace vorlen::ar99;

namespace {

// The size is fixed and the bytes are filled in below, so the input alone decides how a run goes.
constexpr std::size_t imageSize = 3000;

struct Transport : Ar99OtaGattTransport {
    // Weak, so the transport doesn't keep alive the manager it is handed to; lock() gives null
    // once that manager is gone.
    std::weak_ptr<Ar99OtaManager> manager;
    std::size_t frames = 0;
    bool enableOtaNotification() override
    {
        // Answers at once: the manager's onOtaNotifyEnabled runs inside its own call to this
        // method, before it sees the true.
        if (auto m = manager.lock())
            m->onOtaNotifyEnabled();
        return true;
    }
    void sendOtaData(const Bytes& frame) override
    {
        ++frames;
        const auto header = Ar99OtaProtocol::parseFrameHeader(frame);
        // Has to come first, as the checks below dereference header without testing it again.
        fuzz::check(header && header->serviceId == Ar99OtaCommand::serviceId, "sent a frame of another service");
        fuzz::check(static_cast<std::size_t>(header->parameterLength) + 5 == frame.size(),
                    "sent a frame whose length field is wrong");
        // The subtraction is unsigned: 3010 bytes pass, 3011 fail, and a frame under 10 bytes
        // wraps to a huge number and fails too.
        if (header->command == Ar99OtaCommand::sendImageData)
            fuzz::check(frame.size() - 10 <= imageSize, "sent a block larger than the image");
    }
    void requestMtu(std::int64_t) override {}
    bool isBleConnected() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono_literals;
    fuzz::quietLogs();
    static TestLoop loop; // this thread is the kit's main loop
    const std::span<const std::uint8_t> input(data, size);

    (void)Ar99OtaProtocol::parseFrameHeader(input);

    const auto manager = Ar99OtaManager::create(loop.runtime());
    const auto transport = std::make_shared<Transport>();
    transport->manager = manager;
    manager->setTransport(transport);
    // Completion and error both count here; a cancellation doesn't.
    int endings = 0;
    Ar99OtaCallbacks callbacks;
    callbacks.onProgress = [](std::int64_t offset, std::int64_t total, std::int64_t percent) {
        fuzz::check(offset >= 0 && offset <= total, "progress outside the image");
        fuzz::check(percent >= 0 && percent <= 100, "percent outside 0 to 100");
    };
    callbacks.onCompleted = [&](bool) { ++endings; };
    callbacks.onError = [&](int code, const std::string&) {
        fuzz::check(code >= 1 && code <= 255, "error code outside 1 to 255");
        ++endings;
    };
    callbacks.onCancelled = [] {};
    manager->setCallback(callbacks);

    Bytes image(imageSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    fuzz::check(manager->startOTA(image), "start refused");
    loop.advance(1000ms);
    (void)manager->handleMtuNegotiatedForOta(true);
    loop.advance(500ms);

    for (std::size_t at = 0; at < input.size();) {
        // A length beyond the end is cut to what is left: 02 AA BB 05 CC gives the frames AA BB
        // and CC. A zero length gives an empty frame but still uses up its own byte, so the loop
        // always ends.
        const std::size_t length = input[at++];
        const auto frame = input.subspan(at, std::min(length, input.size() - at));
        at += frame.size();
        manager->handleOTAResponse(frame);
    }
    // Timers that fall due in this time run before the count is read, so an ending by timeout is
    // counted along with one caused by a reply. No ending at all passes as well.
    loop.advance(100s);
    fuzz::check(endings <= 1, "the update ended more than once");
    // The callbacks refer to the local endings while the static loop outlives this call, so they
    // are cleared before returning.
    manager->setCallback(std::nullopt);
    return 0;
}
