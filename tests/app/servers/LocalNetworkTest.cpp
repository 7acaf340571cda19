/*
 * Checks the choice of the phone's IPv4 address in two ways: chooseLocalIPv4Address on made-up
 * interface lists, where every result is known, and bestLocalIPv4Address on whatever the machine
 * running the test has.
 */
#include "servers/LocalNetwork.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace vorlen::example {
namespace {

TEST(LocalNetwork, ChoosesThePreferredInterfaceThenTheFirstOtherAddress)
{
    struct Case {
        const char* what;
        std::vector<InterfaceAddress> list;
        std::optional<std::string> expected;
    } cases[] = {
        {"wireless listed after other interfaces",
         {{"lo", AF_INET, "127.0.0.1"},
          {"rmnet0", AF_INET, "10.20.30.40"},
          {"tun0", AF_INET, "10.8.0.2"},
          {"wlan0", AF_INET, "192.168.1.23"}},
         "192.168.1.23"},
        {"first non-loopback without a wireless interface",
         {{"lo", AF_INET, "127.0.0.1"}, {"eth0", AF_INET, "172.16.0.5"}, {"eth1", AF_INET, "172.17.0.9"}},
         "172.16.0.5"},
        {"only loopback", {{"lo", AF_INET, "127.0.0.1"}, {"lo", AF_INET6, "::1"}}, std::nullopt},
        {"only IPv6", {{"wlp2s0", AF_INET6, "fe80::1"}, {"eth0", AF_INET6, "2001:db8::5"}}, std::nullopt},
        {"IPv6 entry before the IPv4 one on the wireless interface",
         {{"eth0", AF_INET, "172.16.0.5"}, {"wlp2s0", AF_INET6, "fe80::1"}, {"wlp2s0", AF_INET, "192.168.4.7"}},
         "192.168.4.7"},
        {"second wireless address never reached",
         {{"wlan0", AF_INET, "192.168.1.2"}, {"wlan0", AF_INET, "192.168.1.3"}},
         "192.168.1.2"},
        {"loopback by text alone", {{"lo", AF_INET, "127.0.0.2"}}, "127.0.0.2"},
        {"failed conversion skipped", {{"wlan0", AF_INET, ""}, {"eth0", AF_INET, "10.0.0.1"}}, "10.0.0.1"},
        {"empty list", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseLocalIPv4Address(c.list), c.expected) << c.what;
}

TEST(LocalNetwork, SystemListNeverGivesLoopback)
{
    auto address = bestLocalIPv4Address();
    // A machine without a network may have no address, which is no failure here.
    if (address) {
        EXPECT_NE(*address, "127.0.0.1");
        // Three dots mark a dotted IPv4 address.
        EXPECT_EQ(std::count(address->begin(), address->end(), '.'), 3);
    }
}

} // namespace
} // namespace vorlen::example
