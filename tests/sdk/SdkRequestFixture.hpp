#pragma once

#include "ScriptedDriver.hpp"
#include "VorlenBluetoothSDKTestAccess.hpp"
#include "SimPhoneBluetooth.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::testing {

// How one awaited call ended.
template <typename T> struct CallOutcome {
    bool done = false;
    std::optional<T> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::exception_ptr otherError; // an error that is no BluetoothSdkError, passed through unchanged
};

// A kit on the simulated phone Bluetooth with scripted camera glasses that report themselves connected.
class SdkRequestFixture : public ::testing::Test {
protected:
    using Access = VorlenBluetoothSDKTestAccess;

    SdkRequestFixture()
    {
        bluetooth = std::make_unique<SimPhoneBluetooth>(env);
        driver = ScriptedDriver::install();
        ScriptedDriver::setConnected(true);
        sdk = VorlenBluetoothSDK::create();
        loop.poll();
    }
    ~SdkRequestFixture() override
    {
        if (sdk)
            sdk->invalidate();
        // Lets every waiting call end by its time-out before the loop goes.
        loop.advance(std::chrono::minutes(20));
        sdk.reset();
        bluetooth.reset();
    }

    // Starts the call as a task of its own and records how it ends.
    template <typename T> std::shared_ptr<CallOutcome<T>> start(std::function<awaitable<T>()> call)
    {
        auto outcome = std::make_shared<CallOutcome<T>>();
        asio::co_spawn(loop.io(), run<T>(outcome, std::move(call)), asio::detached);
        loop.poll();
        return outcome;
    }

    // A plain function, so the frame owns copies of both arguments.
    template <typename T>
    static awaitable<void> run(std::shared_ptr<CallOutcome<T>> outcome, std::function<awaitable<T>()> call)
    {
        try {
            outcome->value.emplace(co_await call());
        } catch (const BluetoothSdkError& e) {
            outcome->code = e.code();
            outcome->message = e.message();
        } catch (...) {
            outcome->otherError = std::current_exception();
        }
        outcome->done = true;
    }

    KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::unique_ptr<SimPhoneBluetooth> bluetooth;
    std::shared_ptr<ScriptedDriver> driver;
    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

} // namespace vorlen::testing
