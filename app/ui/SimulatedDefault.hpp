#pragma once

namespace vorlen {
class Defaults;
}

namespace vorlen::example {

// Saves the kit's simulated glasses as the app's default device when no usable default is saved, so that the app
// connects to them at start on a machine without glasses. Saved glasses are kept, and so is a record of them that
// cannot be read back (a hand-edited name that is not text). True when it saved.
bool saveSimulatedDefaultIfNone(Defaults& defaults);

} // namespace vorlen::example
