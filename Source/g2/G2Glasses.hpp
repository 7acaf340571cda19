#pragma once

#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <memory>

namespace vorlen::g2 {

// The pair as its parts see it: the Bluetooth callbacks, whether the user is disconnecting, and the connection's
// restart and completion, which reach every part. A part's handle shares the glasses' ownership, so work a part
// leaves on the loop holds the glasses weakly.
class G2Glasses : public CentralManagerDelegate,
                  public PeripheralDelegate,
                  public std::enable_shared_from_this<G2Glasses> {
public:
    virtual bool isDisconnecting() const = 0;
    // The connection starts over: everything is reset and the reconnection attempts begin.
    virtual void recoverConnection() = 0;
    // Both arms are authenticated and set up: the glasses are connected and get their state.
    virtual void glassesReady() = 0;

    // The part as part of the glasses: empty once they are gone; holding it keeps them.
    template <class Part> std::shared_ptr<Part> handleOf(Part& part)
    {
        const auto glasses = weak_from_this().lock();
        return glasses ? std::shared_ptr<Part>(glasses, &part) : nullptr;
    }

protected:
    ~G2Glasses() override = default;
};

} // namespace vorlen::g2
