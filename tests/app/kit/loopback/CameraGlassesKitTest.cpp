#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vorlen::example {
namespace {

// The app beside the simulated camera glasses, paired through their driver; the phone's photo receiver listens on
// 127.0.0.1, where the kit uploads what the glasses send.
class CameraGlassesKitTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        ExampleAppOptions options = photoReceiverOptions();
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
    }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
};

TEST_F(CameraGlassesKitTest, ACaptureShowsTheGlassesPhotoOnTheCameraTab)
{
    vm().captureAndUpload();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return vm().photoPreviewImage.get().has_value() && !vm().activeAction.get(); },
        std::chrono::seconds(30)))
        << vm().cameraStatus.get() << " / " << vm().lastAction.get();
    ASSERT_EQ(camera().photosTaken().size(), 1u);
    // The photo the glasses took, decoded from their AVIF and uploaded to the phone.
    EXPECT_EQ(vm().photoPreviewDetails.get()->width, camera().photoWidth);
    EXPECT_EQ(vm().photoPreviewDetails.get()->height, camera().photoHeight);
    // The kit uploaded it to the phone's receiver, which kept it.
    EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "uploads"));
    EXPECT_EQ(vm().cameraStatus.get(), "Camera: photo delivered to phone receiver");
    EXPECT_EQ(vm().lastAction.get().rfind("Failed", 0), std::string::npos) << vm().lastAction.get();
}

TEST_F(CameraGlassesKitTest, AFailedCaptureSaysWhyOnTheCameraTab)
{
    // Glasses that take the request and never answer it.
    camera().peer().responders.erase("take_photo");
    vm().captureAndUpload();
    ASSERT_TRUE(driveUntil(
        loop, [&] { return !vm().activeAction.get(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(vm().photoPreviewImage.get().has_value());
    EXPECT_NE(vm().lastAction.get().find("timed out waiting for glasses response."), std::string::npos)
        << vm().lastAction.get();
}

} // namespace
} // namespace vorlen::example
