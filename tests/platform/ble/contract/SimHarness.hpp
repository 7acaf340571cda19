/*
 * Fits the simulated world to BackendHarness: one TestLoop supplies both the clock and the
 * executor for callbacks, so advancing it moves the radio and the delegate together.
 */
#pragma once

#include "BackendHarness.hpp"

#include "vorlen/platform/TestLoop.hpp"

namespace vorlen::testing::contract {

// The simulated backend, on virtual time alone.
class SimHarness final : public BackendHarness {
public:
    static constexpr const char* name = "Sim";

    std::shared_ptr<sim::SimWorld> world() override { return world_; }
    std::shared_ptr<CentralManager> makeCentral(std::weak_ptr<CentralManagerDelegate> delegate) override
    {
        return world_->makeCentralManager(std::move(delegate), loop_.runtime().executor());
    }
    bool waitFor(const std::function<bool()>& done) override
    {
        return loop_.advanceUntil(done, std::chrono::seconds(120));
    }
    void advance(Clock::duration d) override { loop_.advance(d); }
    void setPowered(bool on) override { world_->setPoweredOn(on); }
    // Without a limit a connect stays pending until it is cancelled, and the timeout test takes
    // its other branch.
    std::optional<Clock::duration> connectTimeout() const override { return std::nullopt; }
    std::optional<Clock::duration> gattTimeout() const override { return std::nullopt; }

private:
    TestLoop loop_;
    // Has to follow loop_, whose runtime the initializer uses: members are built in the order they
    // are declared.
    std::shared_ptr<sim::SimWorld> world_ = sim::SimWorld::create(loop_.runtime());
};

} // namespace vorlen::testing::contract
