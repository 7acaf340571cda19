// The ring paired through the glasses.
#include "vorlen/g2/ring/G2Ring.hpp"

#include "vorlen/g2/G2StoreFlags.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/inbound/G2Events.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <utility>

namespace vorlen::g2 {

// The queues are held by reference and must outlive this object; the host is held through its own
// pointer type.
G2Ring::G2Ring(G2WriteQueues& queues, DriverHostPtr host) : queues_(queues), host_(std::move(host)) {}

// The store starts the address as the empty text, which names no ring.
std::optional<std::string> G2Ring::ringMac() const
{
    const auto value = host_->store().get("glasses", "controllerMacAddress");
    // A missing value, one that is not a string and an empty string all count as no address, so
    // callers have a single case to handle.
    if (!value || !value->is_string() || value->get<std::string>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

// Three conditions are checked in turn: glasses booted, address stored, address parseable. The
// first that fails is logged and ends the call with nothing sent.
void G2Ring::connectController()
{
    if (!storeFlag(*host_, "glasses", "fullyBooted")) {
        Bridge::log("G2: connectController - g2 not fully booted, ignoring");
        return;
    }
    const auto mac = ringMac();
    if (!mac) {
        Bridge::log("G2: connectController - no MAC address found");
        return;
    }
    const auto bytes = ringMacBytes(*mac);
    if (!bytes) {
        Bridge::log("G2: connectController - invalid MAC format: " + *mac);
        return;
    }
    // The flag true asks for a connection. The store is not touched here, since sending the
    // request does not show that the ring is connected; setControllerFullyConnected records that.
    queues_.sendDevSettingsCommand(
        DevSettingsProto::ringConnectInfo(queues_.sendManager.nextMagicRandom(), true, *bytes));
    Bridge::log("G2: Sent RING_CONNECT_INFO for MAC " + *mac);
}

// Passes the same checks as connecting. When one fails, the stored connection flags also stay as
// they were.
void G2Ring::disconnectController()
{
    if (!storeFlag(*host_, "glasses", "fullyBooted")) {
        Bridge::log("G2: disconnectController - g2 not fully booted, ignoring");
        return;
    }
    const auto mac = ringMac();
    if (!mac) {
        Bridge::log("G2: disconnectController - no MAC address found");
        return;
    }
    const auto bytes = ringMacBytes(*mac);
    if (!bytes) {
        Bridge::log("G2: disconnectController - invalid MAC format: " + *mac);
        return;
    }
    queues_.sendDevSettingsCommand(
        DevSettingsProto::ringConnectInfo(queues_.sendManager.nextMagicRandom(), false, *bytes));
    // Both flags are cleared as soon as the message is handed over, without waiting for the
    // glasses to answer.
    auto& store = host_->store();
    store.apply("glasses", "controllerConnected", false);
    store.apply("glasses", "controllerFullyBooted", false);
    Bridge::log("G2: Sent RING_DISCONNECT_INFO for MAC " + *mac);
}

void G2Ring::reconnectController()
{
    // Looking up the address first makes the log name the reconnect. connectController then reads
    // it again and applies its own boot and format checks.
    if (!ringMac())
        Bridge::log("G2: reconnectController - no MAC address found");
    else
        connectController();
}

// Each flag is applied only when it is not yet set, so repeated reports do not write the same
// value to the store again.
void G2Ring::setControllerFullyConnected()
{
    auto& store = host_->store();
    if (!storeFlag(*host_, "glasses", "controllerConnected"))
        store.apply("glasses", "controllerConnected", true);
    if (!storeFlag(*host_, "glasses", "controllerFullyBooted"))
        store.apply("glasses", "controllerFullyBooted", true);
}

} // namespace vorlen::g2
