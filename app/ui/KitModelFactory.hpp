#pragma once

#include "core/ExampleApp.hpp"
#include "ui/ViewModelBridge.hpp"

namespace vorlen::example {

// The bridge's factory of the app proper: the real kit on the simulated phone Bluetooth, its adapter and the view
// model. The kit lives as long as the bridge holds the view model.
ModelFactory simulatedGlassesModel(ExampleAppOptions options);

#ifdef VORLEN_HAS_BLUEZ
// The same app on this host's adapter: the simulated glasses stay on offer; every other model's driver reaches real
// glasses through BlueZ.
ModelFactory hostAdapterModel(ExampleAppOptions options);
#endif

} // namespace vorlen::example
