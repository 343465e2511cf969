#include "loopback_peer.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// An address as the table prints it: the 32-bit address as stored, the port in host order.
std::string tableForm(const sockaddr_in& address) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text;
}

}  // namespace

bool peerIsThisUser(int connection) {
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t size = sizeof(ours);
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &size) != 0 || ours.sin_family != AF_INET) {
        return false;
    }
    size = sizeof(theirs);
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &size) != 0 || theirs.sin_family != AF_INET) {
        return false;
    }
    // The peer's socket is the row whose local end is their address and remote end ours.
    const std::string local = tableForm(theirs);
    const std::string remote = tableForm(ours);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        if (localAddress == local && remoteAddress == remote) return uid == static_cast<unsigned long>(::geteuid());
    }
    return false;
}

}  // namespace bench
