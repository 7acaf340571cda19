/*
 * Finds the IPv4 address to offer on the local network. bestLocalIPv4Address turns the system's
 * list into plain entries, and chooseLocalIPv4Address picks from those without any system call.
 */
#include "servers/LocalNetwork.hpp"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vorlen::example {

bool isPreferredInterface(const std::string& interfaceName)
{
    return interfaceName.starts_with("wl");
}

std::optional<std::string> chooseLocalIPv4Address(const std::vector<InterfaceAddress>& addresses)
{
    // Remembers the first usable address while the search goes on, since a preferred interface may
    // come later: with "eth0" before "wlan0", wlan0's address is returned.
    std::optional<std::string> fallback;
    for (const auto& entry : addresses) {
        if (entry.family != AF_INET || entry.address.empty() || entry.address == "127.0.0.1")
            continue;
        if (isPreferredInterface(entry.interfaceName))
            return entry.address;
        if (!fallback)
            fallback = entry.address;
    }
    return fallback;
}

std::optional<std::string> bestLocalIPv4Address()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || list == nullptr)
        return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface that has no address, with a null pointer here.
        if (entry->ifa_addr == nullptr)
            continue;
        InterfaceAddress address;
        address.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        address.family = entry->ifa_addr->sa_family;
        if (address.family == AF_INET) {
            char host[NI_MAXHOST] = {};
            // NI_NUMERICHOST asks for digits, not a host name. On failure the text stays empty.
            if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                address.address = host;
        }
        addresses.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return chooseLocalIPv4Address(addresses);
}

} // namespace vorlen::example
