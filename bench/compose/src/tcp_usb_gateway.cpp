#include "tcp_usb_gateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "loopback_peer.hpp"

namespace bench {
namespace {

constexpr std::string_view kSocketSuffix = ".sock";
constexpr std::string_view kOpen = "OPEN ";
constexpr std::size_t kLongestCommand = 256;
// A status byte and the most a request may ask for.
constexpr std::size_t kLargestAnswer = 1 + 0xFFFF;
// A client that stops reading is dropped rather than hoarded for.
constexpr std::size_t kMostUnsent = 1 << 20;
// A whole set of manikins upgraded at once keeps a device open each and lists the bus
// from every upgrade; a connection turned away would read as a bus without devices.
constexpr std::size_t kMostClients = 256;
constexpr int kListenBacklog = 128;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A port path names a socket in the bus folder and nothing else.
bool acceptablePortPath(std::string_view port) {
    // The slash test stops a name such as "../usb/1-1" from stepping out of the folder. A zero
    // byte would end the C string early and so connect to a different path than the one checked.
    return !port.empty() && port != "." && port != ".." && port.find('/') == std::string_view::npos &&
           port.find('\0') == std::string_view::npos;
}

// A number of one to four digits, as a hub's port or number.
std::optional<unsigned> smallNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 4 || digits.front() == '0') return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::string fourDigits(unsigned value) {
    std::string text = std::to_string(value);
    return std::string(4 - text.size(), '0') + text;
}

}  // namespace

std::string windowsNameOf(const std::string& portPath) {
    const std::size_t dash = portPath.find('-');
    if (dash == std::string::npos) return portPath;
    const std::optional<unsigned> hub = smallNumber(std::string_view(portPath).substr(0, dash));
    const std::optional<unsigned> port = smallNumber(std::string_view(portPath).substr(dash + 1));
    if (!hub || !port) return portPath;
    return "Port_#" + fourDigits(*port) + ".Hub_#" + fourDigits(*hub);
}

Result<std::unique_ptr<TcpUsbGateway>> TcpUsbGateway::open(EventLoop& loop, std::filesystem::path usbFolder,
                                                           bool windowsNames) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) return fail(std::string("cannot make a socket for the TCP bus: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(listener.get(), kListenBacklog) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return fail(std::string("cannot listen on 127.0.0.1 for the TCP bus: ") + std::strerror(errno));
    }
    return std::unique_ptr<TcpUsbGateway>(
        new TcpUsbGateway(loop, std::move(usbFolder), windowsNames, std::move(listener), ntohs(address.sin_port)));
}

TcpUsbGateway::TcpUsbGateway(EventLoop& loop, std::filesystem::path usbFolder, bool windowsNames, UniqueFd listener,
                             std::uint16_t port)
    : loop_(loop),
      usbFolder_(std::move(usbFolder)),
      windowsNames_(windowsNames),
      listener_(std::move(listener)),
      port_(port) {
    listenerWatch_ = loop_.watch(listener_.get(), POLLIN, [this](short) { accept(); });
}

TcpUsbGateway::~TcpUsbGateway() {
    // Destroying a client runs its members in reverse order of declaration, so each watch ends
    // before the descriptor it is on is closed. The listener's watch likewise goes before the
    // listener.
    clients_.clear();
    listenerWatch_.reset();
}

// Takes one connection per call; others still in the backlog keep the listener readable. A
// connection over the limit or failing the peer check is accepted first and then closed as the
// local descriptor goes out of scope.
void TcpUsbGateway::accept() {
    UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket.valid()) return;
    if (clients_.size() >= kMostClients || !peerIsThisUser(socket.get())) return;
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    const std::uint64_t id = nextId_++;
    auto client = std::make_unique<Client>();
    // The callback holds the id and not a pointer. Ids come from a counter, so a late event finds
    // no client, whereas a descriptor number may already belong to a newer connection.
    client->watch = loop_.watch(socket.get(), POLLIN, [this, id](short revents) { onClient(id, revents); });
    client->socket = std::move(socket);
    clients_.emplace(id, std::move(client));
}

void TcpUsbGateway::onClient(std::uint64_t id, short revents) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = *found->second;
    if ((revents & (POLLERR | POLLNVAL)) != 0) return drop(id);
    if ((revents & POLLOUT) != 0 && !flush(client)) return drop(id);
    // POLLHUP is read as well as POLLIN, because bytes sent before the hang-up may still be
    // waiting. When readFrom() returns false the client no longer exists, so nothing below may
    // run.
    if ((revents & (POLLIN | POLLHUP)) != 0 && client.stage != Stage::closing && !readFrom(id, client)) return;
    // A closing client is no longer read, so the hang-up would go unnoticed by recv() and poll
    // would report it again and again.
    if ((revents & POLLHUP) != 0 && client.stage == Stage::closing) return drop(id);
    settle(id, client);
}

// Does one recv() of up to 16384 bytes per event, then handles every complete message gathered so
// far; a partial one stays in input for the next call.
bool TcpUsbGateway::readFrom(std::uint64_t id, Client& client) {
    std::uint8_t buffer[16384];
    const ssize_t got = ::recv(client.socket.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (got <= 0) {
        drop(id);  // the host closed the device (or never said what it wanted)
        return false;
    }
    client.input.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
    while (client.stage != Stage::closing) {
        // This is tested before next(), so more than 258 waiting bytes end a client still in the
        // command stage even if they begin with a complete command.
        if (client.stage == Stage::command && client.input.waiting() > 2 + kLongestCommand) {
            drop(id);
            return false;
        }
        std::optional<std::vector<std::uint8_t>> message = client.input.next();
        if (!message) break;
        // The stage is looked at for each message, so a request arriving in the same read as its
        // OPEN already goes to the device.
        const bool kept = client.stage == Stage::command ? obey(client, *message) : forward(client, *message);
        if (!kept) {
            drop(id);
            return false;
        }
    }
    return true;
}

bool TcpUsbGateway::obey(Client& client, const std::vector<std::uint8_t>& command) {
    const std::string_view text(reinterpret_cast<const char*>(command.data()), command.size());
    if (text == "LIST") {
        std::vector<std::string> names;
        for (const std::string& port : attachedPorts()) names.push_back(nameOf(port));
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) appendBusMessage(client.output, bytesOf(name));
        appendBusMessage(client.output, {});
        client.stage = Stage::closing;
        return true;
    }
    if (!text.starts_with(kOpen)) return false;
    client.device = connectDevice(std::string(text.substr(kOpen.size())));
    if (!client.device.valid()) {
        appendBusMessage(client.output, bytesOf("NO"));
        client.stage = Stage::closing;
        return true;
    }
    appendBusMessage(client.output, bytesOf("OK"));
    client.stage = Stage::opened;
    return true;
}

bool TcpUsbGateway::forward(Client& client, const std::vector<std::uint8_t>& request) {
    if (!client.device.valid()) return false;
    // One request at a time is in flight, so the device's socket always has room for it.
    return ::send(client.device.get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(request.size());
}

void TcpUsbGateway::onDevice(std::uint64_t id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = *found->second;
    // One byte more than the largest answer: a packet of 65537 bytes or more shows up as too long
    // instead of being cut to a permitted size.
    std::vector<std::uint8_t> answer(kLargestAnswer + 1);
    for (;;) {
        const ssize_t got = ::recv(client.device.get(), answer.data(), answer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The device left the bus: the host is told by the connection closing, after
            // the answers it already gave.
            closeDevice(client);
            client.stage = Stage::closing;
            break;
        }
        const auto packet = std::span<const std::uint8_t>(answer).first(static_cast<std::size_t>(got));
        if (!appendBusMessage(client.output, packet)) return drop(id);
    }
    // The limit of 1048576 bytes is applied to the old backlog plus everything just drained from
    // the device, before any of it is sent.
    if (client.output.size() > kMostUnsent) return drop(id);
    if (!flush(client)) return drop(id);
    settle(id, client);
}

// True means the connection still works, not that output is empty: a full socket leaves the rest
// queued, and settle() then asks for POLLOUT.
bool TcpUsbGateway::flush(Client& client) {
    while (!client.output.empty()) {
        const ssize_t sent =
            ::send(client.socket.get(), client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (sent <= 0) return false;
        client.output.erase(client.output.begin(), client.output.begin() + sent);
    }
    return true;
}

void TcpUsbGateway::closeDevice(Client& client) {
    client.deviceWatch.reset();
    client.deviceWatched = false;
    client.device.reset();
}

void TcpUsbGateway::settle(std::uint64_t id, Client& client) {
    if (!flush(client)) return drop(id);
    if (client.stage == Stage::closing && client.output.empty()) return drop(id);
    // The device is watched from here because obey() does not know the id the callback needs. By
    // now OK is already queued, so it goes ahead of any device answer.
    if (client.stage == Stage::opened && client.device.valid() && !client.deviceWatched) {
        client.deviceWatch = loop_.watch(client.device.get(), POLLIN, [this, id](short) { onDevice(id); });
        client.deviceWatched = true;
    }
    const short reading = client.stage == Stage::closing ? 0 : POLLIN;
    client.watch.setEvents(static_cast<short>(reading | (client.output.empty() ? 0 : POLLOUT)));
}

std::vector<std::string> TcpUsbGateway::attachedPorts() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(usbFolder_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= kSocketSuffix.size() || !name.ends_with(kSocketSuffix)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        names.push_back(name.substr(0, name.size() - kSocketSuffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TcpUsbGateway::nameOf(const std::string& portPath) const {
    return windowsNames_ ? windowsNameOf(portPath) : portPath;
}

UniqueFd TcpUsbGateway::connectDevice(const std::string& name) const {
    std::string port = name;
    if (windowsNames_) {
        const std::vector<std::string> attached = attachedPorts();
        const auto named = std::find_if(attached.begin(), attached.end(),
                                        [&](const std::string& path) { return nameOf(path) == name; });
        if (named == attached.end()) return UniqueFd();
        port = *named;
    }
    if (!acceptablePortPath(port)) return UniqueFd();
    const std::string socketPath = (usbFolder_ / (port + std::string(kSocketSuffix))).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) return UniqueFd();
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd device(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!device.valid() || ::connect(device.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return UniqueFd();
    }
    return device;
}

}  // namespace bench
