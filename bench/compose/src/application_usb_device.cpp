/*
 * A simulated USB device is offered as a listening Unix socket that carries one request or reply
 * per packet. plug() binds the socket and gives it to the event loop, accept() adds each host
 * connection with a watch of its own, and serve() passes a packet to answer() and sends back the
 * result. The descriptors are built afresh for each request from the stored identity. A valid
 * listener is what marks the device as plugged, so plug() sets it last and unplug() does nothing
 * without it.
 */
#include "application_usb_device.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bench {
namespace {

constexpr std::size_t kSetupSize = 8;
// A setup packet plus the most data its 16-bit length field can announce: 8 + 65535 = 65543 bytes.
constexpr std::size_t kLargestRequest = kSetupSize + 65535;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kStandardDeviceToHost = 0x80;
constexpr std::uint8_t kDeviceDescriptor = 1;
constexpr std::uint8_t kConfigurationDescriptor = 2;
constexpr std::uint8_t kStringDescriptor = 3;
constexpr std::uint8_t kSerialStringIndex = 3;
constexpr std::uint16_t kEnglishUs = 0x0409;

// USB sends 16-bit values low byte first, so 0x0409 goes out as 0x09, 0x04.
std::uint8_t low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t high(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

// The first byte is the descriptor's own length, 18, and must match the number of bytes listed.
// The serial index is 0, meaning no string, when the identity has no serial; answer() refuses that
// string in the same case.
std::vector<std::uint8_t> deviceDescriptor(const UsbIdentity& identity) {
    const std::uint8_t serialIndex = identity.serial ? kSerialStringIndex : 0;
    return {18,
            kDeviceDescriptor,
            0x00,
            0x02,  // USB 2.0
            0x02,
            0x00,
            0x00,
            64,  // communications device, control endpoint of 64 bytes
            low(identity.vendor),
            high(identity.vendor),
            low(identity.product),
            high(identity.product),
            0x00,
            0x01,
            0,
            0,
            serialIndex,
            1};
}

// One configuration with the two interfaces of a virtual serial port (communications
// control and data); neither is a DFU interface.
std::vector<std::uint8_t> configurationDescriptor() {
    // The total covers the configuration and both interfaces, 27 bytes. It fills only the low byte
    // of a two-byte field, so the fixed 0 after it holds while the total stays below 256.
    constexpr std::uint8_t total = 9 + 9 + 9;
    return {9,     kConfigurationDescriptor,
            total, 0,
            2,     1,
            0,     0x80,
            50,    9,
            4,     0,
            0,     0,
            0x02,  0x02,
            0x01,  0,
            9,     4,
            1,     0,
            0,     0x0A,
            0x00,  0x00,
            0};
}

// Each character becomes two bytes, low byte first. The cut at 126 characters keeps the whole at 2
// + 252 = 254 bytes, which still fits the one-byte length.
std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
    std::vector<std::uint8_t> out{0, kStringDescriptor};
    for (char c : text.substr(0, 126)) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    // The length is known only now; "AB12" gives 2 + 8 = 10.
    out[0] = static_cast<std::uint8_t>(out.size());
    return out;
}

// A refusal is the status byte 1 with no data after it; a descriptor is sent behind a 0.
const std::vector<std::uint8_t> kStall{1};

}  // namespace

// Only the path is worked out here; nothing appears in the folder until plug().
ApplicationUsbDevice::ApplicationUsbDevice(EventLoop& loop, std::string usbFolder, const std::string& portPath,
                                           UsbIdentity identity)
    : loop_(loop), socketPath_(std::move(usbFolder) + "/" + portPath + ".sock"), identity_(std::move(identity)) {}

ApplicationUsbDevice::~ApplicationUsbDevice() { unplug(); }

Status ApplicationUsbDevice::plug() {
    if (plugged()) return success();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path exactly as long as the field is refused.
    if (socketPath_.size() >= sizeof(address.sun_path)) return fail(socketPath_ + ": the socket path is too long");
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return fail(std::string("cannot make a socket for the application's USB device: ") + std::strerror(errno));
    ::unlink(socketPath_.c_str());
    // The socket is still held by the local descriptor here, so a failure closes it and leaves the
    // device unplugged.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return fail(socketPath_ + ": cannot listen: " + std::strerror(errno));
    }
    listener_ = std::move(fd);
    listenerWatch_ = loop_.watch(listener_.get(), POLLIN, [this](short) { accept(); });
    return success();
}

void ApplicationUsbDevice::unplug() {
    // Without a listener the path is left alone, so a socket that something else has bound there
    // is not removed.
    if (!plugged()) return;
    ::unlink(socketPath_.c_str());
    // The watch goes before its descriptor is closed, so the loop does not poll a closed number.
    listenerWatch_.reset();
    listener_.reset();
    connections_.clear();
}

void ApplicationUsbDevice::accept() {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.valid()) return;
    // The number is taken before the descriptor is moved into the map, where it is also the key
    // serve() uses to drop the connection.
    const int fd = connection.get();
    EventLoop::Watch watch = loop_.watch(fd, POLLIN, [this, fd](short) { serve(fd); });
    connections_.emplace(fd, std::make_pair(std::move(connection), std::move(watch)));
}

void ApplicationUsbDevice::serve(int connection) {
    std::vector<std::uint8_t> request(kLargestRequest);
    const ssize_t got = ::recv(connection, request.data(), request.size(), MSG_DONTWAIT);
    // Nothing to read yet, or an interrupted call: the connection stays and the loop calls again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) {
        connections_.erase(connection);  // the host closed the device
        return;
    }
    request.resize(static_cast<std::size_t>(got));
    const std::vector<std::uint8_t> reply = answer(request);
    // A host that has gone gives an error here instead of SIGPIPE. A full send buffer also ends
    // the connection, because the loop's thread must not block.
    if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) connections_.erase(connection);
}

std::vector<std::uint8_t> ApplicationUsbDevice::answer(const std::vector<std::uint8_t>& request) const {
    if (request.size() < kSetupSize || request[0] != kStandardDeviceToHost || request[1] != kGetDescriptor)
        return kStall;
    // The 16-bit value field is low byte first: the descriptor type is its high byte and the index
    // its low byte.
    const std::uint8_t type = request[3];
    const std::uint8_t index = request[2];
    const std::size_t length = static_cast<std::size_t>(request[6] | (request[7] << 8));
    std::vector<std::uint8_t> descriptor;
    if (type == kDeviceDescriptor && index == 0) {
        descriptor = deviceDescriptor(identity_);
    } else if (type == kConfigurationDescriptor && index == 0) {
        descriptor = configurationDescriptor();
    } else if (type == kStringDescriptor && index == 0) {
        descriptor = {4, kStringDescriptor, low(kEnglishUs), high(kEnglishUs)};
    } else if (type == kStringDescriptor && index == kSerialStringIndex && identity_.serial) {
        descriptor = stringDescriptor(*identity_.serial);
    } else {
        return kStall;
    }
    // The host gets at most the length it asked for. A device descriptor asked for with length 8
    // is cut from 18 bytes to 8, and the reply is 9 bytes with the status; with length 64 it is
    // 19.
    descriptor.resize(std::min(descriptor.size(), length));
    descriptor.insert(descriptor.begin(), 0);
    return descriptor;
}

}  // namespace bench
