#include "vorlen/sim/peers/SimulatedGlasses.hpp"

#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/sim/peers/r1/R1Peer.hpp"

#include <functional>
#include <map>

namespace vorlen::peers {

namespace {

using g1::G1ArmPeer;
using g2::G2PairPeer;

// One peripheral's glasses.
template <typename Peer> class SinglePeer : public SimulatedGlasses {
public:
    explicit SinglePeer(std::unique_ptr<Peer> peer, std::string name) : peer_(std::move(peer)), name_(std::move(name))
    {
    }
    std::string name() const override { return name_; }
    std::vector<PeerBase*> peripherals() override { return {peer_.get()}; }
    bool microphoneOn() override
    {
        if constexpr (requires { peer_->recording(); })
            return peer_->recording();
        else if constexpr (requires { peer_->micStarted(); })
            return peer_->micStarted();
        else
            return false;
    }

private:
    std::unique_ptr<Peer> peer_;
    std::string name_;
};

class G1Pair : public SimulatedGlasses {
public:
    explicit G1Pair(sim::SimWorld& world)
        : left_(world, {.side = G1ArmPeer::Side::left, .toneFromMicrophone = true}),
          right_(world, {.side = G1ArmPeer::Side::right, .toneFromMicrophone = true})
    {
    }
    // The scan lists a pair under its pair id, the number both arms' names carry.
    std::string name() const override { return std::to_string(G1ArmPeer::Options{}.pairId); }
    std::vector<PeerBase*> peripherals() override { return {&left_, &right_}; }
    bool microphoneOn() override { return left_.micOn() || right_.micOn(); }

private:
    G1ArmPeer left_;
    G1ArmPeer right_;
};

class G2Pair : public SimulatedGlasses {
public:
    explicit G2Pair(sim::SimWorld& world) : pair_(world)
    {
        pair_.left().sendToneFromMicrophone(true);
        pair_.right().sendToneFromMicrophone(true);
        pair_.advertise();
    }
    // The scan lists a pair under the serial both arms advertise.
    std::string name() const override { return pair_.serial(); }
    std::vector<PeerBase*> peripherals() override { return {&pair_.left(), &pair_.right()}; }
    bool microphoneOn() override { return pair_.left().micOn() || pair_.right().micOn(); }

private:
    G2PairPeer pair_;
};

using Maker = std::function<std::unique_ptr<SimulatedGlasses>(sim::SimWorld&)>;

const std::map<std::string, Maker>& makers()
{
    static const std::map<std::string, Maker> table = {
        {"live",
         [](sim::SimWorld& w) {
             // Known by the same identifier at every start, as the ar99 glasses below.
             return std::make_unique<LiveCameraGlasses>(w, LiveStatusReplies{},
                                                        *BleUuid::parse("11E00000-0000-4000-8000-0000000011E0"));
         }},
        {"g1", [](sim::SimWorld& w) { return std::make_unique<G1Pair>(w); }},
        {"g2", [](sim::SimWorld& w) { return std::make_unique<G2Pair>(w); }},
        {"nimo",
         [](sim::SimWorld& w) {
             auto peer = std::make_unique<NimoPeer>(w, "NIMO_A1B2");
             peer->advertiseName();
             peer->sendToneFromMicrophone(true);
             return std::make_unique<SinglePeer<NimoPeer>>(std::move(peer), "NIMO_A1B2");
         }},
        {"ar99",
         [](sim::SimWorld& w) {
             Ar99Peer::Options options;
             // A phone knows glasses it has seen by the same identifier at every start, and the kit saves it as
             // the glasses' address.
             options.identifier = *BleUuid::parse("A9900000-0000-4000-8000-00000000A990");
             auto peer = std::make_unique<Ar99Peer>(w, options);
             peer->sendToneFromMicrophone(true);
             // The scan lists the glasses under the serial they advertise.
             const std::string name = "SN: " + std::string(options.serial.begin(), options.serial.end());
             return std::make_unique<SinglePeer<Ar99Peer>>(std::move(peer), name);
         }},
        {"r1",
         [](sim::SimWorld& w) {
             R1PeerConfig config;
             // Known to the phone by the same identifier at every start, as the glasses are: a run that ended with
             // the ring connected leaves the kit what it needs to reach the ring again without a scan.
             config.identifier = *BleUuid::parse("A1000000-0000-4000-8000-0000000007F3");
             auto peer = std::make_unique<R1Peer>(w, config);
             // The scan lists the ring under the id that ends its name.
             auto name = peer->peripheral().name().value_or("");
             name = name.substr(name.rfind('_') + 1);
             return std::make_unique<SinglePeer<R1Peer>>(std::move(peer), name);
         }},
    };
    return table;
}

} // namespace

const std::vector<std::string>& simulatedModelNames()
{
    static const std::vector<std::string> names = {"live", "g1", "g2", "nimo", "ar99", "r1"};
    return names;
}

std::unique_ptr<SimulatedGlasses> makeSimulatedGlasses(sim::SimWorld& world, const std::string& model)
{
    const auto it = makers().find(model);
    return it == makers().end() ? nullptr : it->second(world);
}

} // namespace vorlen::peers
