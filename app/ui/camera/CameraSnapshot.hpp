#pragma once

#include <QVariantMap>

namespace vorlen::example {

class BluetoothViewModel;

// What the Camera tab shows, decided here so the screen only places it. A value that depends on the screen's
// capture mode comes twice, with "Photo" and "Video" at the end of its key.
QVariantMap cameraSnapshot(const BluetoothViewModel& model);

} // namespace vorlen::example
