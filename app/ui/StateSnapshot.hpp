#pragma once

#include <QVariantMap>

namespace vorlen::example {

class BluetoothViewModel;

// What the screens show of the view model, as plain values for QML. Taken on the kit's main loop.
QVariantMap stateSnapshot(const BluetoothViewModel& model);

} // namespace vorlen::example
