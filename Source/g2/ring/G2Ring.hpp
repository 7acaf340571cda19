#pragma once

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <optional>
#include <string>

namespace vorlen::g2 {

class G2WriteQueues;

// The ring paired through the glasses: its connect and disconnect messages to the glasses for the stored address,
// and what the glasses report of it, kept in the host's store. All of it runs on the main loop.
class G2Ring : public ControllerRelayCapability {
public:
    G2Ring(G2WriteQueues& queues, DriverHostPtr host);
    G2Ring(const G2Ring&) = delete;
    G2Ring& operator=(const G2Ring&) = delete;

    void connectController() override;
    void disconnectController() override;
    // The glasses lost the ring: it is connected again when an address is stored.
    void reconnectController();
    void setControllerFullyConnected();

private:
    // The ring's address from the host's store, when one is known.
    std::optional<std::string> ringMac() const;

    G2WriteQueues& queues_;
    DriverHostPtr host_;
};

} // namespace vorlen::g2
