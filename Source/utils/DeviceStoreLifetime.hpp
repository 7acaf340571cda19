#pragma once

namespace vorlen {

class DeviceStore;

// The shared store, or null once the process has begun destroying it at exit: for clean-up in destructors that may
// run then (a driver let go by the loop's own end), which must not build a store again.
DeviceStore* sharedDeviceStoreUnlessGone();

} // namespace vorlen
