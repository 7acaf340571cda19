#pragma once

#include "support/TempDir.hpp"

#include <string>
#include <sys/types.h>

namespace vorlen::testing {

// A dbus-daemon of the test's own, started with a configuration of its own and
// made the system bus of this process (DBUS_SYSTEM_BUS_ADDRESS) while it lives.
class PrivateBus {
public:
    // `peerDenied`: calls to BlueZ pass only on interfaces other than org.freedesktop.DBus.Peer.
    enum class Policy { open, bluezDenied, peerDenied };
    explicit PrivateBus(Policy policy = Policy::open);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    // The daemon reads its configuration again with `policy` (ReloadConfig); connections keep going.
    void setPolicy(Policy policy);

private:
    test::TempDir dir_{"vorlen-bus"};
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace vorlen::testing
