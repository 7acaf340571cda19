#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vorlen::sim {
class SimWorld;
}

namespace vorlen::peers {

class PeerBase;

// Glasses of one model on the simulated world, advertising and answering as real glasses do, so that the model's
// own driver finds, pairs and connects to them. Lives on the main loop, and goes before the world does.
class SimulatedGlasses {
public:
    virtual ~SimulatedGlasses() = default;

    // The name the model's scan shows.
    virtual std::string name() const = 0;
    // The peripherals, one per arm for a model that comes in two.
    virtual std::vector<PeerBase*> peripherals() = 0;
    // Glasses found for the first time are in pairing mode where the model has one; glasses the phone has paired
    // before advertise as paired ones do.
    virtual void setPaired(bool /*paired*/) {}
    // Whether their microphone records (on either arm), as the last switch left it; false without one.
    virtual bool microphoneOn() { return false; }
};

// The models by the names they go by on a command line: live, g1, g2, nimo, ar99, r1.
const std::vector<std::string>& simulatedModelNames();

// Glasses of the named model, put on the world; nullptr for a name not in simulatedModelNames().
std::unique_ptr<SimulatedGlasses> makeSimulatedGlasses(sim::SimWorld& world, const std::string& model);

} // namespace vorlen::peers
