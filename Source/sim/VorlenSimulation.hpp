#pragma once

// The kit's simulated world for a host's own tests: a main loop driven by hand on virtual time, the simulated
// Bluetooth world as the phone's backend, and simulated glasses of every model that the models' own drivers find,
// pair and connect to. Link VorlenBluetoothSDK::Simulation (or pkg-config's vorlen-bluetooth-sdk-simulation).
//
//   vorlen::TestLoop loop;                              // this thread becomes the kit's main thread
//   auto world = vorlen::sim::SimWorld::create();
//   world->install();                                   // before the facade is created
//   auto glasses = vorlen::peers::makeSimulatedGlasses(*world, "live");
//   ... create the facade, let the loop run (loop.advance) so that it sees Bluetooth on, then scan and connect;
//   loop.advanceUntil(...) lets virtual time pass.

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
