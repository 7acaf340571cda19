/*
 * Gives a test a view model wired to a fake kit, with its settings kept in a temporary directory
 * and its loop turned by hand.
 */
#pragma once

#include "app/AppTestSupport.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vorlen::example {

// The view model on a fake kit, made before each test.
class FakeKitViewModelTest : public ::testing::Test {
protected:
    TestLoop loop;
    vorlen::test::TempDir dir;
    // Built from dir.path(), so dir must stay declared above it: members are built in declaration
    // order.
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<testing::FakeExampleSdk> sdk = std::make_shared<testing::FakeExampleSdk>();
    std::shared_ptr<BluetoothViewModel> vm;

    void SetUp() override
    {
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
};

} // namespace vorlen::example
