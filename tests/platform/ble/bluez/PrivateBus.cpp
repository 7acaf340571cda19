/*
 * Runs a private dbus-daemon as a child process from a generated configuration and points this
 * process's system bus address at it. The constructor writes the configuration, forks and waits on
 * a pipe for the address the daemon prints. setPolicy rewrites the same file and has the running
 * daemon reload it, and the destructor stops the daemon. The address travels through the
 * environment, so system bus connections must be opened after construction.
 */
#include "PrivateBus.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlen::testing {

namespace {

std::string config(const std::string& dir, PrivateBus::Policy policy)
{
    // The deny rule is placed after the allow rules because dbus-daemon lets the last matching
    // rule decide. Ahead of them, the general allow for method calls would override it.
    std::string deny = policy == PrivateBus::Policy::bluezDenied ? "    <deny send_destination=\"org.bluez\"/>\n"
                       : policy == PrivateBus::Policy::peerDenied
                           ? "    <deny send_destination=\"org.bluez\" send_interface=\"org.freedesktop.DBus.Peer\"/>\n"
                           : "";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:dir=" +
           dir +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_type=\"method_return\"/>\n"
           "    <allow send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n" +
           deny +
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

PrivateBus::PrivateBus(Policy policy)
{
    dir_.write("bus.conf", config(dir_.path().string(), policy));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Built before the fork, so the child allocates nothing between fork and exec.
    const std::string configArgument = "--config-file=" + (dir_ / "bus.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 3);
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", "--print-address=3", configArgument.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    pollfd p{out[0], POLLIN, 0};
    std::string line;
    char buffer[512];
    // The five seconds limit each wait, not the whole start. A timeout or a poll error leaves the
    // line without its newline, which throws below.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
        auto n = ::read(out[0], buffer, sizeof(buffer));
        // Zero means the write end is closed everywhere, as when exec fails and the child exits
        // with 127, so a missing daemon is noticed without waiting for the timeout.
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos)
        throw std::runtime_error("dbus-daemon did not start");
    address_ = line.substr(0, line.find('\n'));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

void PrivateBus::setPolicy(Policy policy)
{
    dir_.write("bus.conf", config(dir_.path().string(), policy));
    // Answered once the new rules apply, also to the connections already open.
    auto connection = sdbus::createSystemBusConnection();
    // Both deny rules name org.bluez alone, so the bus itself can still be called and a denied
    // policy can be lifted again.
    auto proxy = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    proxy->callMethod("ReloadConfig").onInterface("org.freedesktop.DBus");
}

PrivateBus::~PrivateBus()
{
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A pid of -1 must not reach kill, which would then signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure the daemon has ended before dir_, destroyed after
        // this body, goes away.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace vorlen::testing
