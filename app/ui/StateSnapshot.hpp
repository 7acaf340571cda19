#pragma once

#include "core/StateArea.hpp"

#include <QVariantMap>

#include <map>

namespace vorlen::example {

class BluetoothViewModel;

using AreaSnapshots = std::map<StateArea, QVariantMap>;

// What the screens show of one area of the view model, as plain values for QML. Taken on the kit's main loop.
QVariantMap areaSnapshot(const BluetoothViewModel& model, StateArea area);
// The given areas (every area when none are given).
AreaSnapshots stateSnapshot(const BluetoothViewModel& model, StateAreas areas = StateAreas::all());

} // namespace vorlen::example
