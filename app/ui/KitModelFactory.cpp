#include "ui/KitModelFactory.hpp"

#ifdef VORLEN_HAS_BLUEZ
#include "vorlen/platform/ble/bluez/BluezBackend.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"
#endif

namespace vorlen::example {

ModelFactory simulatedGlassesModel(ExampleAppOptions options)
{
    return [options] {
        std::shared_ptr<ExampleApp> app = ExampleApp::createOnSimulatedGlasses(options);
        auto model = app->sharedViewModel();
        auto ended = app->ended();
        return ModelOwner{std::move(model), std::move(app), std::move(ended)};
    };
}

#ifdef VORLEN_HAS_BLUEZ
ModelFactory hostAdapterModel(ExampleAppOptions options)
{
    // Before the kit starts: the kit listens to the watcher of Bluetooth it finds then, which must be the adapter's.
    options.installBluetooth = [] {
        bluez::installBluezBackend();
        BluetoothAvailability::resetShared();
    };
    return simulatedGlassesModel(std::move(options));
}
#endif

} // namespace vorlen::example
