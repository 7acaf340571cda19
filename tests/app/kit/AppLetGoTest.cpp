#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

// The app let go while the kit still waits for the glasses' answer to an action: these glasses leave an LED request
// unanswered, and the kit waits for it (4 s on G2, 15 s on AR99).
class AppLetGoTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<std::string> {};

// The view model and the kit's facade go within a few turns of the loop, not at the kit's time-out, and nothing of
// either runs afterwards.
TEST_P(AppLetGoTest, TheViewModelAndTheKitGoAtOnceThoughARequestStillWaitsForTheGlasses)
{
    ASSERT_NO_FATAL_FAILURE(createAndConnectTo(GetParam(), quietOptions()));
    loop.advance(5s);
    ASSERT_FALSE(vm().activeAction.get()) << "nothing else is under way";
    vm().selectLedMode("Blink");
    loop.advance(1s);
    ASSERT_TRUE(vm().activeAction.get()) << "the request waits for the glasses";

    const std::weak_ptr<BluetoothViewModel> model = app->sharedViewModel()->weak_from_this();
    const std::weak_ptr<VorlenBluetoothSDK> kit = app->kit().weak_from_this();
    closeApp();
    loop.advance(500ms);
    EXPECT_TRUE(model.expired()) << "the view model is destroyed";
    EXPECT_TRUE(kit.expired()) << "the kit's facade is destroyed";
    // Past the kit's own wait for the answer.
    loop.advance(30s);
}

INSTANTIATE_TEST_SUITE_P(Models, AppLetGoTest, ::testing::Values("g2", "ar99"));

} // namespace
} // namespace vorlen::example
