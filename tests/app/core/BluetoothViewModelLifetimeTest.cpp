#include "CameraFlowFixture.hpp"

#include <algorithm>
#include <functional>
#include <memory>

namespace vorlen::example::testing {
namespace {

// The view model let go while a request of one of its actions still waits for the glasses: it is destroyed within a
// few turns of the loop, and its kit with it, instead of living on until the request's own time-out; nothing of it
// runs afterwards (the sanitizer would report a use after free).
TEST_F(CameraFlowTest, AViewModelLetGoWhileARequestWaitsGoesAtOnceWithItsKit)
{
    struct Case {
        const char* name;
        // Before the glasses connect: what they answer, or leave unanswered, as they connect.
        std::function<void()> beforeConnecting;
        // Leaves one request of the view model waiting.
        std::function<void()> ask;
        std::function<std::size_t()> waiting;
    };
    const auto none = [] {};
    // The media server the recording's upload goes to, on loopback: nothing of the test reaches the network.
    vorlen::test::HttpFixture media;
    media.on("GET", "/", vorlen::test::ScriptedResponse::text(200, "ok"));
    media.start();
    const Case cases[] = {
        {"a photo the glasses never answer", none,
         [&] {
             sdk->photoScript.silent = true;
             vm->captureAndUpload();
         },
         [&] { return sdk->photoScript.waiting.size(); }},
        {"a gallery-mode choice never acknowledged", none,
         [&] {
             sdk->galleryScript.silent = true;
             vm->setGalleryModeEnabled(true);
         },
         [&] { return sdk->galleryScript.waiting.size(); }},
        {"the gallery mode sent on connecting, never acknowledged", [&] { sdk->galleryScript.silent = true; }, none,
         [&] { return sdk->galleryScript.waiting.size(); }},
        {"a touchpad setting never acknowledged", none,
         [&] {
             sdk->touchScript.silent = true;
             vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::doubleTap, false);
         },
         [&] { return sdk->touchScript.waiting.size(); }},
        {"the stop of a recording that awaits its upload",
         [&] {
             sdk->videoQueryScript.value =
                 VideoRecordingStatusEvent(MessageDictionary{{"requestId", "q"},
                                                             {"success", true},
                                                             {"status", "recording_status"},
                                                             {"data", {{"recording", true}}}});
         },
         [&] {
             ASSERT_TRUE(vm->videoRecording.get());
             vm->setWebhookUrl(media.url("/upload"));
             sdk->videoStopScript.value = VideoRecordingStatusEvent(
                 MessageDictionary{{"requestId", "q"}, {"success", true}, {"status", "recording_stopped"}});
             sdk->videoStopScript.silent = true;
             vm->toggleVideoRecording();
         },
         [&] { return sdk->videoStopScript.waiting.size(); }},
        {"a Wi-Fi network forgotten without an answer", none,
         [&] {
             sdk->forgetScript.silent = true;
             vm->forgetCurrentWifiNetwork();
         },
         [&] { return sdk->forgetScript.waiting.size(); }},
        {"the camera's warm-up while its tab is in front", none,
         [&] {
             sdk->warmUpScript.silent = true;
             vm->setCameraTabForeground(true);
         },
         [&] { return sdk->warmUpScript.waiting.size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        create();
        c.beforeConnecting();
        connect(HotspotStatus::disabled(), homeWifi(true));
        ASSERT_NO_FATAL_FAILURE(c.ask());
        loop.advance(std::chrono::milliseconds(100));
        ASSERT_EQ(c.waiting(), 1u) << "the request is out";

        const std::weak_ptr<BluetoothViewModel> gone = vm->weak_from_this();
        vm.reset();
        loop.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(gone.expired()) << "the view model is destroyed";
        EXPECT_EQ(sdk.use_count(), 1) << "its kit is let go with it";
        EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "invalidate"), 1);
        // Past every time-out of the app's and the kit's own waits.
        loop.advance(std::chrono::minutes(11));
    }
}

// Its owner closes it before letting go (the app's end does): the request still out ends then, and an action asked of
// it afterwards reaches neither the kit nor the glasses.
TEST_F(CameraFlowTest, AClosedViewModelEndsItsWaitsAndStartsNothingMore)
{
    create();
    connect(HotspotStatus::disabled(), homeWifi(true));
    sdk->touchScript.silent = true;
    vm->setTouchGestureDefaultBehaviorEnabled(TouchGesture::doubleTap, false);
    loop.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(sdk->touchScript.waiting.size(), 1u);

    vm->close();
    const auto asked = sdk->galleryModeRequests.size();
    vm->setGalleryModeEnabled(true);
    vm->forgetCurrentWifiNetwork();
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(vm->touchGesturePending.get(), std::nullopt) << "the setting's wait has ended";
    EXPECT_EQ(sdk->galleryModeRequests.size(), asked);
    EXPECT_TRUE(sdk->forgotten.empty());
}

} // namespace
} // namespace vorlen::example::testing
