/*
 * Tracks one connection attempt: initialization of both arms opens authentication once, readiness
 * needs both arms authenticated and the set-up completed, and a reset starts the next attempt
 * empty under a new generation.
 */
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"

namespace vorlen::g2 {

std::optional<G2ConnectionSession::Side> G2ConnectionSession::sideFromRawValue(std::string_view raw)
{
    if (raw == "L")
        return Side::left;
    if (raw == "R")
        return Side::right;
    return std::nullopt;
}

bool G2ConnectionSession::isReady() const
{
    return initialized_.size() == 2 && authenticatedSides_.size() == 2 && setupComplete_;
}

std::optional<std::uint64_t> G2ConnectionSession::beginAuthentication()
{
    if (initialized_.size() != 2 || authStarted_)
        return std::nullopt;
    authStarted_ = true;
    return generation_;
}

void G2ConnectionSession::authenticated(Side side, bool success)
{
    if (!authStarted_)
        return;
    // A later failure takes back the arm's earlier success, so isReady() can turn false again.
    if (success)
        authenticatedSides_.insert(side);
    else
        authenticatedSides_.erase(side);
}

void G2ConnectionSession::completeSetup(std::uint64_t generation)
{
    // A sequence begun under generation 4 that ends after a reset to 5 is ignored here.
    if (generation == generation_ && authStarted_)
        setupComplete_ = true;
}

void G2ConnectionSession::reset()
{
    ++generation_; // unsigned: the largest value wraps to 0
    initialized_.clear();
    authenticatedSides_.clear();
    authStarted_ = false;
    setupComplete_ = false;
}

} // namespace vorlen::g2
