/*
 * Serves USB-style control requests over a Unix seqpacket socket, where one packet carries one
 * request and one packet its reply. The owner plugs the server in and then calls the serving step
 * repeatedly; each step polls the wake descriptor, the listener and the open connections, and
 * handles at most one that is ready. A request is parsed, checked and given to the handler, and a
 * connection that fails or sends too little is closed.
 */
#include "seqpacket_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace bench {
namespace {

constexpr size_t setupSize = 8;
// A 16-bit length allows at most 65535 data bytes after the setup.
constexpr size_t largestPacket = setupSize + 65535;

// The 16-bit fields are little-endian: bytes 0x00 0x08 give 0x0800. The packet must hold at least
// setupSize bytes.
UsbSetup parseSetup(std::span<const uint8_t> packet) {
    return {packet[0], packet[1], static_cast<uint16_t>(packet[2] | (packet[3] << 8)),
            static_cast<uint16_t>(packet[4] | (packet[5] << 8)), static_cast<uint16_t>(packet[6] | (packet[7] << 8))};
}

}  // namespace

SeqpacketServer::SeqpacketServer(std::string socketPath) : socketPath_(std::move(socketPath)) {}

SeqpacketServer::~SeqpacketServer() { unplug(); }

bool SeqpacketServer::plug() {
    if (plugged()) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit, hence >= and not >.
    if (socketPath_.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(socketPath_.c_str());
    // bind fails on a path that already exists, which is why a leftover socket file is unlinked
    // first.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    return true;
}

void SeqpacketServer::unplug() {
    if (listener_ >= 0) {
        ::unlink(socketPath_.c_str());
        ::close(listener_);
        listener_ = -1;
    }
    for (int connection : connections_) ::close(connection);
    connections_.clear();
}

void SeqpacketServer::serveOnce(int timeoutMs, int wakeFd, const Handler& handler) {
    std::vector<pollfd> watched{{wakeFd, POLLIN, 0}};
    if (listener_ >= 0) watched.push_back({listener_, POLLIN, 0});
    for (int connection : connections_) watched.push_back({connection, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), timeoutMs) <= 0) return;
    for (const pollfd& entry : watched) {
        // The wake descriptor is not read here, so it stays readable until its owner drains it.
        if (entry.revents == 0 || entry.fd == wakeFd) continue;
        if (entry.fd == listener_) {
            accept();
        } else if (std::find(connections_.begin(), connections_.end(), entry.fd) != connections_.end()) {
            answer(entry.fd, handler);
        }
        // One request at a time: it may have taken the device off the bus.
        return;
    }
}

void SeqpacketServer::accept() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) connections_.push_back(connection);
}

void SeqpacketServer::answer(int connection, const Handler& handler) {
    packet_.resize(largestPacket);
    const ssize_t got = ::recv(connection, packet_.data(), packet_.size(), MSG_DONTWAIT);
    // Covers a closed peer (0), an error (-1) and a packet too short for a setup. The cast keeps
    // the comparison signed; otherwise -1 would count as a huge size.
    if (got < static_cast<ssize_t>(setupSize)) {
        drop(connection);
        return;
    }
    const auto packet = std::span<const uint8_t>(packet_).first(static_cast<size_t>(got));
    const UsbSetup setup = parseSetup(packet);
    const auto data = packet.subspan(setupSize);
    // Data sent to the device must be exactly as long as the setup announces, or the request
    // stalls without reaching the handler.
    UsbAnswer result =
        (!setup.deviceToHost() && data.size() != setup.length) ? UsbAnswer::refused() : handler(setup, data);
    if (result.data.size() > setup.length) result.data.resize(setup.length);
    // The first byte is 0 for success and 1 for a stall; data follows only on a successful read. A
    // six-byte status therefore travels as seven bytes.
    std::vector<uint8_t> reply{static_cast<uint8_t>(result.stall ? 1 : 0)};
    if (!result.stall && setup.deviceToHost()) reply.insert(reply.end(), result.data.begin(), result.data.end());
    // MSG_NOSIGNAL turns a vanished peer into an error return, where SIGPIPE would by default end
    // the process.
    if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) drop(connection);
}

void SeqpacketServer::drop(int connection) {
    ::close(connection);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
}

}  // namespace bench
