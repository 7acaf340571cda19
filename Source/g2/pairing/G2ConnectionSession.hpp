#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace vorlen::g2 {

// How far the current two-arm connection attempt has come. Every piece of work that belongs to one attempt
// captures `generation` and gives up once it moves on, so a reset never has to chase old loops down.
class G2ConnectionSession {
public:
    enum class Side { left, right };

    // "L" and "R", the same keys the receive path reassembles each arm's packets under.
    static std::string_view rawValue(Side side) { return side == Side::left ? "L" : "R"; }
    // Exact and case-sensitive: only "L" and "R" name an arm.
    static std::optional<Side> sideFromRawValue(std::string_view raw);

    // A fresh value under a given generation (the wrap-around is otherwise out of a test's reach).
    static G2ConnectionSession startingAt(std::uint64_t generation)
    {
        G2ConnectionSession session;
        session.generation_ = generation;
        return session;
    }

    bool isReady() const;
    bool needsRecovery(std::uint64_t attempt) const { return attempt == generation_ && !isReady(); }

    void initialize(Side side) { initialized_.insert(side); }
    // The generation when both arms are initialized and the sequence has not yet started under it.
    std::optional<std::uint64_t> beginAuthentication();
    void authenticated(Side side, bool success);
    void completeSetup(std::uint64_t generation);
    // Next attempt; the generation wraps instead of overflowing.
    void reset();

    std::uint64_t generation() const { return generation_; }
    bool authStarted() const { return authStarted_; }
    bool setupComplete() const { return setupComplete_; }
    bool isInitialized(Side side) const { return initialized_.count(side) != 0; }
    bool isAuthenticated(Side side) const { return authenticatedSides_.count(side) != 0; }

private:
    std::uint64_t generation_ = 0;
    std::set<Side> initialized_;
    std::set<Side> authenticatedSides_;
    bool authStarted_ = false;
    bool setupComplete_ = false;
};

} // namespace vorlen::g2
