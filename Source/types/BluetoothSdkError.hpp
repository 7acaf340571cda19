#pragma once

// The kit's error lives with the platform, whose awaited replies throw it.
#include "vorlen/platform/BluetoothSdkError.hpp"
