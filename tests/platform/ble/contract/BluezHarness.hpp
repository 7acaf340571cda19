#pragma once

#include "BackendHarness.hpp"

#include "platform/ble/bluez/FakeBluez.hpp"
#include "platform/ble/bluez/PrivateBus.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"

#include <boost/asio/executor_work_guard.hpp>

namespace vorlen::testing::contract {

// The BlueZ backend against the fake BlueZ on a bus of the test's own, whose adapter reaches the same simulated world.
// Real D-Bus traffic: waits are bounded in real time and end on events, while the peers' virtual time moves in small
// steps.
class BluezHarness final : public BackendHarness {
public:
    static constexpr const char* name = "Bluez";

    BluezHarness() { loop_.poll(); }
    ~BluezHarness() override
    {
        fake_.reset();
        loop_.poll();
    }

    std::shared_ptr<sim::SimWorld> world() override { return world_; }
    std::shared_ptr<CentralManager> makeCentral(std::weak_ptr<CentralManagerDelegate> delegate) override
    {
        return bluez::BluezCentralManager::create(std::move(delegate), loop_.runtime().executor(), {}, loop_.runtime());
    }
    bool waitFor(const std::function<bool()>& done) override
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        auto guard = boost::asio::make_work_guard(loop_.io());
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            loop_.advance(std::chrono::milliseconds(1));
            loop_.io().restart();
            loop_.io().run_one_for(std::chrono::milliseconds(1));
        }
        loop_.poll();
        return true;
    }
    void advance(Clock::duration d) override
    {
        // A long stretch is jumped, with the bus served for a little while the peers' time moves on at both its ends:
        // at its start, so that what the central has just asked reaches the peers at the time it was asked (jumped
        // at once, a read still on the bus would reach the glasses only after the jump, its answer far too late);
        // at its end, to show what comes meanwhile.
        constexpr auto served = std::chrono::milliseconds(200);
        const auto serve = [this](Clock::duration span) {
            auto until = Clock::now() + span;
            waitFor([&] { return Clock::now() >= until; });
        };
        if (d <= 2 * served)
            return serve(d);
        serve(served);
        loop_.advance(d - 2 * served);
        serve(served);
    }
    void setPowered(bool on) override { fake_->setPowered(on); }
    std::optional<Clock::duration> connectTimeout() const override
    {
        return bluez::BluezCentralManager::timeouts().connect;
    }
    std::optional<Clock::duration> gattTimeout() const override { return bluez::BluezCentralManager::timeouts().gatt; }

private:
    TestLoop loop_;
    PrivateBus bus_;
    std::shared_ptr<sim::SimWorld> world_ = sim::SimWorld::create(loop_.runtime());
    std::shared_ptr<FakeBluez> fake_ = FakeBluez::start(world_, loop_.runtime());
};

} // namespace vorlen::testing::contract
