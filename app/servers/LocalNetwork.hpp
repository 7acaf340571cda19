#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

// One entry of the system's interface-address list, its address already turned into numeric host text
// (empty when that conversion failed).
struct InterfaceAddress {
    std::string interfaceName;
    int family = 0; // AF_INET, AF_INET6, ...
    std::string address;
};

// The wireless interface whose IPv4 address is preferred: on Linux the first whose name begins "wl".
bool isPreferredInterface(const std::string& interfaceName);

// The first IPv4 address of a preferred interface; otherwise the first IPv4 address in list order. Loopback
// is recognised by the text "127.0.0.1" alone; entries without address text are skipped.
std::optional<std::string> chooseLocalIPv4Address(const std::vector<InterfaceAddress>& addresses);

// The phone's IPv4 address on the local network as dotted-decimal text, from getifaddrs; none without one.
std::optional<std::string> bestLocalIPv4Address();

} // namespace vorlen::example
