/*
 * Lists the sockets this process holds and runs a small fake UPnP gateway that tests can query
 * afterwards. The gateway's constructor opens a UDP and an HTTP socket and then starts one worker
 * thread, which handles searches and HTTP requests in turn. A search counts only if its source
 * port belongs to this process, which is where the socket listing comes in; the reply points to
 * the HTTP side, which serves the device description and refuses control actions. What the worker
 * hears goes into two lists behind one mutex, so a test thread may read them at any time while the
 * gateway lives.
 */
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlen::example::test {

// One socket of this process: "udp" (bound) or "tcp" (listening), and its local port.
struct OwnSocket {
    std::string protocol;
    std::uint16_t port = 0;
    bool operator==(const OwnSocket&) const = default;
};

// This process's UDP sockets and TCP listeners, read from /proc: the kernel's tables of the network namespace,
// kept to the inodes of this process's descriptors.
inline std::vector<OwnSocket> ownSockets()
{
    // Kept as text because the inode column of the tables is compared as text. If the directory
    // can't be opened the set stays empty, and so does the result.
    std::set<std::string> inodes;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(fds)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            // readlink writes no terminating zero, so the length comes from its return value.
            // Entries that aren't links, such as "." and "..", return -1 and become an empty
            // string that fails the prefix test below.
            const auto n = ::readlink(path.c_str(), target, sizeof target - 1);
            const std::string link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            // The prefix "socket:[" is 8 characters and the closing bracket is one more:
            // "socket:[12345]" has 14 characters, so substr(8, 5) gives "12345".
            if (link.rfind("socket:[", 0) == 0)
                inodes.insert(link.substr(8, link.size() - 9));
        }
        ::closedir(fds);
    }
    std::vector<OwnSocket> found;
    for (const char* table : {"udp", "udp6", "tcp", "tcp6"}) {
        std::ifstream in(std::string("/proc/self/net/") + table);
        std::string line;
        std::getline(in, line); // the heading
        const bool tcp = table[0] == 't';
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The queue pair and the timer pair are each one token joined by a colon, so the inode
            // is the tenth field.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // State 0A is a listening TCP socket; connected ones are dropped. UDP rows pass in
            // whatever state they are.
            if (!inodes.count(inode) || (tcp && state != "0A"))
                continue;
            // The local column is address:port in hexadecimal, so "0100007F:076C" gives 0x076C =
            // 1900. IPv6 addresses stand there without inner colons, so the first colon always
            // precedes the port.
            const auto port = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
            found.push_back({tcp ? "tcp" : "udp", port});
        }
    }
    return found;
}

// Compares the port alone, not the address, and reads /proc afresh on each call, so the socket
// must still be open when this runs.
inline bool ownsUdpPort(std::uint16_t port)
{
    for (const auto& socket : ownSockets())
        if (socket.protocol == "udp" && socket.port == port)
            return true;
    return false;
}

// A UPnP Internet gateway on this machine, as a router on the LAN would be one (UPnP Device Architecture 1.1,
// SSDP section 1.3, and the IGD WANIPConnection service): it hears M-SEARCH on 239.255.255.250:1900 over the
// loopback interface, answers searches sent from this process's sockets with a LOCATION on 127.0.0.1, serves a
// device description there, and records every search it hears from this process and every request made to it
// (a SOAP action as "POST <path> <SOAPAction>"). Searches of other programs on the machine go unanswered.
class StandInGateway {
public:
    StandInGateway()
    {
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Lets the bind to port 1900 succeed beside another SSDP listener that also shares the
        // port.
        int yes = 1;
        ::setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(1900);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        // Joins the group on loopback only, so a search has to be sent out through that interface
        // to arrive here.
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = ::bind(udp_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
                     ::setsockopt(udp_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
        http_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 so that the kernel picks a free one; getsockname then writes the chosen
        // port back into local.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (::bind(http_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(http_, 8) != 0 ||
            ::getsockname(http_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            listening_ = false;
        httpPort_ = ntohs(local.sin_port);
        // Started last: the worker reads the sockets and httpPort_ without a lock, which holds
        // only because they no longer change from here on.
        thread_ = std::thread([this] { run(); });
    }
    ~StandInGateway()
    {
        // The worker sees the flag after its current poll, at most 100 ms, or after the request it
        // is serving. The descriptors are closed only after the join because the worker uses them
        // until then.
        stopping_ = true;
        thread_.join();
        ::close(udp_);
        ::close(http_);
    }
    // The thread holds this pointer and the destructor closes the descriptors, so a copy would
    // share both.
    StandInGateway(const StandInGateway&) = delete;
    StandInGateway& operator=(const StandInGateway&) = delete;

    // False when port 1900 or the group could not be had: then it hears nothing.
    bool listening() const { return listening_; }
    std::vector<std::string> searches() const
    {
        std::lock_guard lock(mutex_);
        return searches_;
    }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Finds the first header of that name, ignoring case, and returns its value without leading
    // spaces. For "st: upnp:rootdevice" and "ST" the first colon is at 2, the length of the name,
    // so the value keeps its own colon. A missing header and an empty one both give an empty
    // string.
    static std::string headerOf(const std::string& text, const std::string& name)
    {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos || colon != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            const auto start = line.find_first_not_of(' ', colon + 1);
            if (same)
                return start == std::string::npos ? std::string() : line.substr(start);
        }
        return {};
    }

    // The device of the description that a search target names.
    static std::string udnFor(const std::string& target)
    {
        if (target.find("WANIPConnection") != std::string::npos ||
            target.find("WANPPPConnection") != std::string::npos ||
            target.find("WANConnectionDevice") != std::string::npos)
            return "uuid:5e1f0000-0000-4000-8000-000000000003";
        if (target.find("WANDevice") != std::string::npos)
            return "uuid:5e1f0000-0000-4000-8000-000000000002";
        // Everything else, including "upnp:rootdevice" and an empty target, falls to the root
        // device.
        return "uuid:5e1f0000-0000-4000-8000-000000000001";
    }

    // Echoes the search target in ST whatever it is, and replies straight to the sender's address
    // from the port 1900 socket. The USN uses the same identifiers as the description, so the two
    // agree.
    void answerSearch(const std::string& text, const sockaddr_in& from)
    {
        const std::string target = headerOf(text, "ST");
        const std::string reply =
            "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://127.0.0.1:" +
            std::to_string(httpPort_) + "/igd.xml\r\nSERVER: Linux/6 UPnP/1.1 stand-in/1\r\nST: " + target +
            "\r\nUSN: " + udnFor(target) + "::" + target + "\r\n\r\n";
        ::sendto(udp_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }

    static std::string description()
    {
        // Wraps one device around inner, which is either a nested deviceList or the service list;
        // the calls below nest three levels, with the service in the innermost.
        auto device = [](const std::string& type, const std::string& udn, const std::string& inner) {
            return "<device><deviceType>urn:schemas-upnp-org:device:" + type +
                   "</deviceType><friendlyName>stand-in</friendlyName><manufacturer>test</manufacturer>"
                   "<modelName>stand-in</modelName><UDN>" +
                   udn + "</UDN>" + inner + "</device>";
        };
        const std::string service =
            "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
            "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl</controlURL>"
            "<eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL></service></serviceList>";
        return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
               "<minor>0</minor></specVersion>" +
               device("InternetGatewayDevice:1", udnFor("InternetGatewayDevice"),
                      "<deviceList>" +
                          device("WANDevice:1", udnFor("WANDevice"),
                                 "<deviceList>" +
                                     device("WANConnectionDevice:1", udnFor("WANConnectionDevice"), service) +
                                     "</deviceList>") +
                          "</deviceList>") +
               "</root>";
    }

    // Handles one connection from start to close on the worker thread, so searches wait meanwhile.
    // It reads up to the blank line that ends the headers, since the answer doesn't depend on the
    // body.
    void serve(int client)
    {
        // Bounds each recv to two seconds, so a silent client can't hold up the worker, and with
        // it the destructor, forever.
        timeval limit{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string text;
        char chunk[4096];
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const auto n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
            // Searches the whole text again, because the blank line may be split across two
            // chunks.
            headEnd = text.find("\r\n\r\n");
        }
        const std::string line = text.substr(0, text.find("\r\n"));
        const std::string action = headerOf(text, "SOAPAction");
        {
            std::lock_guard lock(mutex_);
            // Cuts the HTTP version at the last space: "POST /ctl HTTP/1.1" is stored as "POST
            // /ctl", followed by the action if there is one. Stored before the reply goes out, so
            // a client that has its answer will find its request in the list.
            requests_.push_back(line.substr(0, line.rfind(' ')) + (action.empty() ? "" : " " + action));
        }
        std::string body, type = "text/xml; charset=\"utf-8\"", status = "200 OK";
        // Any POST, whatever its path, gets a SOAP fault, so no action ever succeeds; the comma
        // keeps both assignments in that branch. Other requests, such as GET /scpd.xml, get 200
        // with an empty body.
        if (line.rfind("GET /igd.xml", 0) == 0)
            body = description();
        else if (line.rfind("POST", 0) == 0)
            status = "500 Internal Server Error",
            body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                   "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
                   "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>501</errorCode><errorDescription>Action "
                   "Failed</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
        // MSG_NOSIGNAL below keeps a client that has already hung up from raising SIGPIPE in the
        // test process.
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    void run()
    {
        while (!stopping_) {
            pollfd watched[] = {{udp_, POLLIN, 0}, {http_, POLLIN, 0}};
            // The 100 ms timeout exists so that stopping_ is checked even when nothing arrives.
            if (::poll(watched, 2, 100) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                char datagram[2048];
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const auto n =
                    ::recvfrom(udp_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size);
                const std::string text(datagram, n > 0 ? static_cast<std::size_t>(n) : 0);
                if (text.rfind("M-SEARCH", 0) == 0 && ownsUdpPort(ntohs(from.sin_port))) {
                    {
                        // The inner scope releases the lock before the reply is sent, and the
                        // search is on record by the time its sender gets the answer.
                        std::lock_guard lock(mutex_);
                        searches_.push_back("M-SEARCH ST: " + headerOf(text, "ST"));
                    }
                    answerSearch(text, from);
                }
            }
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(http_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    serve(client);
            }
        }
    }

    int udp_ = -1;
    int http_ = -1;
    std::uint16_t httpPort_ = 0;
    // Written only in the constructor, before the thread starts, so it is read without the mutex.
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    // Guards searches_ and requests_; mutable so that the const getters can lock it while they
    // copy.
    mutable std::mutex mutex_;
    std::vector<std::string> searches_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace vorlen::example::test
