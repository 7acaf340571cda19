/*
 * Provides a ring controller that operates no device and appends one text line per overridden call
 * to a public list, in call order, for a test to compare. Only connectById() writes its argument,
 * as in "connectById(abc)"; the others leave the bare name.
 */
#pragma once

#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <string>
#include <vector>

namespace vorlen::testing {

// A ring that records the calls the device manager makes of it.
class FakeController : public ControllerManager {
public:
    FakeController() : ControllerManager(std::string(ControllerTypes::R1)) {}

    std::vector<std::string> calls;

    void cleanup() override { calls.push_back("cleanup"); }
    void disconnect() override { calls.push_back("disconnect"); }
    void forget() override { calls.push_back("forget"); }
    void findCompatibleDevices() override { calls.push_back("findCompatibleDevices"); }
    void stopScan() override { calls.push_back("stopScan"); }
    void connectById(const std::string& id) override { calls.push_back("connectById(" + id + ")"); }
};

} // namespace vorlen::testing
