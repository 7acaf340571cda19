#pragma once

#include <string>

namespace vorlen {

// The ring controller as the device manager holds it, beside the glasses driver: only what the manager asks of
// it. None of these reports an error. The ring's own state is in the store under the "controller" keys of
// "glasses" ("controllerConnected", "controllerBatteryLevel", ...), which GlassesStatus reads; a controller has
// no status getters of its own, so nothing mistakes the glasses' keys for the ring's.
class ControllerManager {
public:
    virtual ~ControllerManager() = default;
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // The model name the controller was created for; the ready controller's becomes the default controller.
    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }

    // Starts the search for that controller and returns at once; readiness comes later through the store.
    virtual void connectById(const std::string& id) = 0;
    // Ends any link at once and leaves the controller able to connect again.
    virtual void disconnect() = 0;
    // Ends the link and erases the controller's stored identity.
    virtual void forget() = 0;
    // Found controllers reach the host through the store's search results.
    virtual void findCompatibleDevices() = 0;
    virtual void stopScan() = 0;
    // Before the manager drops a controller of another model; it may be dropped at once afterwards.
    virtual void cleanup() = 0;

protected:
    explicit ControllerManager(std::string type) : type_(std::move(type)) {}

private:
    std::string type_;
};

} // namespace vorlen
