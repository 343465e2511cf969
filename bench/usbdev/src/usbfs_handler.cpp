/*
 * Answers the usbfs ioctls that umockdev intercepts by turning control URBs into packets on a
 * device's Unix socket. When a client opens a node, the connect callback copies the node
 * registered for that path and attaches a `Client` with its own socket. Each later ioctl finds
 * that `Client` and is completed with its result. A submit does the whole exchange at once and
 * queues the URB's address, which a later reap hands back. `serve` and `forget` share the node map
 * with the connect callback under one mutex and affect only later opens.
 */
#include "usbfs_handler.hpp"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "bench/core/unique_fd.hpp"

namespace bench {
namespace {

// A device that does not answer within this long is taken for gone, as a host controller
// gives up on a transfer.
constexpr int kDeviceAnswerMs = 5000;
// The SETUP packet that starts each control URB's buffer; the data stage follows it in the same
// buffer.
constexpr size_t kSetupSize = 8;
// First byte of a device's answer. Any other value counts as success, and data starts at the
// second byte.
constexpr uint8_t kStatusStall = 1;

// Any failure gives an empty descriptor, which `Client` reads as a device that is gone.
// SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one answer.
UniqueFd connectTo(const std::string& socketPath) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the copy below includes: with Linux's
    // 108-byte sun_path, 107 characters fit.
    if (!socket.valid() || socketPath.size() >= sizeof(address.sun_path)) return {};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
    return socket;
}

// USB sends words low byte first: the bytes 0x00 0x08 give 2048.
uint16_t wordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The resolved memory of one pointer in the client, released with the ioctl.
class ClientMemory {
public:
    // The pointer is read at `offset` within the parent's memory: 0 for the ioctl's argument, a
    // field's offset for a pointer inside a struct. A zero length resolves nothing and tests
    // false, like a failed resolve.
    ClientMemory(UMockdevIoctlData* parent, size_t offset, size_t length)
        : data_(length == 0 ? nullptr : umockdev_ioctl_data_resolve(parent, offset, length, nullptr)) {}
    // A copy would drop the same reference twice.
    ClientMemory(const ClientMemory&) = delete;
    ClientMemory& operator=(const ClientMemory&) = delete;
    ~ClientMemory() {
        if (data_ != nullptr) g_object_unref(data_);
    }
    explicit operator bool() const { return data_ != nullptr; }
    UMockdevIoctlData* get() const { return data_; }
    // This and the accessors below dereference the resolved data, so test the object for true
    // first.
    uint8_t* bytes() const { return data_->data; }
    size_t size() const { return static_cast<size_t>(data_->data_len); }
    template <class T>
    T* as() const {
        return size() >= sizeof(T) ? reinterpret_cast<T*>(data_->data) : nullptr;
    }

private:
    UMockdevIoctlData* data_;
};

}  // namespace

// One open of a device node: its own connection to the device, as a usbfs file is one
// client of the device's endpoint 0.
class UsbfsHandler::Client {
public:
    // `node_` is declared before `device_` and so is initialised first; the path is read from
    // `node_` because `node` has been moved from.
    explicit Client(UsbfsNode node) : node_(std::move(node)), device_(connectTo(node_.socketPath)) {}

    // 0 or an errno value, as the ioctl ends.
    std::pair<long, int> handle(UMockdevIoctlClient* client, UsbfsHandler& handler) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                ClientMemory caps(arg, 0, sizeof(uint32_t));
                if (!caps) return {-1, EFAULT};
                const uint32_t value =
                    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                std::memcpy(caps.bytes(), &value, sizeof(value));
                return {0, 0};
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_CLEAR_HALT:
                // Claims are not recorded: these requests only tell whether the device is still
                // there.
                return gone() ? std::pair<long, int>{-1, ENODEV} : std::pair<long, int>{0, 0};
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:
                // No kernel driver is bound to a DFU interface.
                return {-1, ENODATA};
            case USBDEVFS_SETINTERFACE:
                return setInterface(arg, handler);
            case USBDEVFS_SUBMITURB:
                return submit(arg, handler);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                return reap(arg, handler);
            case USBDEVFS_DISCARDURB:
                // Every URB is complete once submitted: nothing is left to cancel.
                return {-1, EINVAL};
            default:
                break;
        }
        // The caller's buffer size is part of this request's number, so no single case label can
        // match it; type and number alone identify it.
        if (_IOC_TYPE(request) == 'U' && _IOC_NR(request) == _IOC_NR(USBDEVFS_CONNINFO_EX(0)))
            return connectionInfo(arg, _IOC_SIZE(request));
        // `insert` reports true only for a new number, so each open names an unknown request once.
        if (unknown_.insert(request).second)
            std::cerr << "vardex-usbdev: usbfs ioctl 0x" << std::hex << request << std::dec << " is not emulated\n";
        return {-1, ENOTTY};
    }

private:
    bool gone() const { return !device_.valid(); }

    // One control request to the device: its answer, or nothing when it has left the bus.
    std::optional<std::vector<uint8_t>> transfer(std::span<const uint8_t> packet, UsbfsHandler& handler) {
        if (gone()) return std::nullopt;
        // Counted before the send, so a request that then fails is included.
        ++handler.requests_;
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and could end the process.
        if (::send(device_.get(), packet.data(), packet.size(), MSG_NOSIGNAL) < 0) return lost();
        pollfd ready{device_.get(), POLLIN, 0};
        if (::poll(&ready, 1, kDeviceAnswerMs) <= 0) return lost();
        // One status byte plus the longest data stage a 16-bit length allows; a seqpacket recv
        // discards what does not fit.
        std::vector<uint8_t> answer(1 + 65535);
        const ssize_t got = ::recv(device_.get(), answer.data(), answer.size(), 0);
        if (got <= 0) return lost();
        answer.resize(static_cast<size_t>(got));
        return answer;
    }

    // Nothing reconnects, so after this the client gets ENODEV until it opens the node again.
    std::nullopt_t lost() {
        device_.reset();
        return std::nullopt;
    }

    std::pair<long, int> setInterface(UMockdevIoctlData* arg, UsbfsHandler& handler) {
        ClientMemory memory(arg, 0, sizeof(usbdevfs_setinterface));
        const auto* setting = memory ? memory.as<usbdevfs_setinterface>() : nullptr;
        if (setting == nullptr) return {-1, EFAULT};
        // A standard SET_INTERFACE request: setting 1 of interface 0 becomes 01 0b 01 00 00 00 00
        // 00.
        const uint8_t packet[kSetupSize] = {
            0x01, 11, static_cast<uint8_t>(setting->altsetting), 0, static_cast<uint8_t>(setting->interface), 0, 0, 0};
        const auto answer = transfer(packet, handler);
        if (!answer || answer->empty()) return {-1, ENODEV};
        if ((*answer)[0] == kStatusStall) return {-1, EINVAL};
        return {0, 0};
    }

    // The URB is answered at once and queued for the next reap, so libusb finds it done
    // at its first poll instead of spinning on REAPURBNDELAY.
    std::pair<long, int> submit(UMockdevIoctlData* arg, UsbfsHandler& handler) {
        ClientMemory urbMemory(arg, 0, sizeof(usbdevfs_urb));
        auto* urb = urbMemory ? urbMemory.as<usbdevfs_urb>() : nullptr;
        if (urb == nullptr) return {-1, EFAULT};
        if (gone()) return {-1, ENODEV};
        // `buffer_length` is signed: this check also keeps a negative value from becoming a huge
        // size in the cast below.
        if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < static_cast<int>(kSetupSize))
            return {-1, EINVAL};
        ClientMemory buffer(urbMemory.get(), offsetof(usbdevfs_urb, buffer), static_cast<size_t>(urb->buffer_length));
        if (!buffer) return {-1, EFAULT};
        uint8_t* bytes = buffer.bytes();
        const bool deviceToHost = (bytes[0] & 0x80) != 0;
        const uint16_t length = wordAt(bytes + 6);
        // The length comes from the client's packet: 64 data bytes need a buffer of at least 72.
        if (kSetupSize + length > buffer.size()) return {-1, EINVAL};
        // For 64 bytes, a read sends only the 8 setup bytes, a write sends 72.
        const size_t packetSize = kSetupSize + (deviceToHost ? 0 : length);
        const auto answer = transfer(std::span<const uint8_t>(bytes, packetSize), handler);
        if (!answer || answer->empty()) return {-1, ENODEV};
        if ((*answer)[0] == kStatusStall) {
            // A stall is the transfer's result, not the ioctl's: the submit succeeds and the
            // client meets -EPIPE when it reaps.
            urb->status = -EPIPE;
            urb->actual_length = 0;
        } else if (deviceToHost) {
            // A device may answer short: 7 bytes to a request for 64 leave 6 data bytes after the
            // status. A longer answer is cut to the requested length.
            const size_t got = std::min<size_t>(answer->size() - 1, length);
            std::memcpy(bytes + kSetupSize, answer->data() + 1, got);
            urb->status = 0;
            urb->actual_length = static_cast<int>(got);
        } else {
            urb->status = 0;
            urb->actual_length = length;
        }
        // The address in the client, not that of the local copy, because the client recognises its
        // URB by it.
        completed_.push_back(urbMemory.get()->client_addr);
        return {0, 0};
    }

    std::pair<long, int> reap(UMockdevIoctlData* arg, UsbfsHandler& handler) {
        // Finished URBs are handed out even after the device is lost; ENODEV comes once the queue
        // is empty.
        if (completed_.empty()) {
            ++handler.emptyReaps_;
            return {-1, gone() ? ENODEV : EAGAIN};
        }
        ClientMemory pointer(arg, 0, sizeof(void*));
        if (!pointer) return {-1, EFAULT};
        // Taken only after the client's pointer resolved, so an EFAULT leaves the URB queued.
        const unsigned long address = completed_.front();
        completed_.pop_front();
        std::memcpy(pointer.bytes(), &address, sizeof(void*));
        return {0, 0};
    }

    std::pair<long, int> connectionInfo(UMockdevIoctlData* arg, size_t size) {
        ClientMemory memory(arg, 0, size);
        if (!memory) return {-1, EFAULT};
        usbdevfs_conninfo_ex info{};
        info.size = sizeof(info);
        info.busnum = node_.busNumber;
        info.devnum = node_.deviceNumber;
        info.speed = USB_SPEED_FULL;
        info.num_ports = 1;
        info.ports[0] = node_.portNumber;
        // An older or shorter struct gets only its leading bytes, while `info.size` still tells
        // the full size.
        std::memcpy(memory.bytes(), &info, std::min(size, sizeof(info)));
        return {static_cast<long>(std::min(size, sizeof(info))), 0};
    }

    UsbfsNode node_;
    UniqueFd device_;
    std::deque<unsigned long> completed_;
    std::set<unsigned long> unknown_;
};

UsbfsHandler::UsbfsHandler() : base_(umockdev_ioctl_base_new()) {
    g_signal_connect(base_, "handle-ioctl", G_CALLBACK(&UsbfsHandler::onIoctl), this);
    g_signal_connect(base_, "client-connected", G_CALLBACK(&UsbfsHandler::onConnected), this);
}

UsbfsHandler::~UsbfsHandler() {
    // Done before the unref: another holder could keep the base alive, and its signals would then
    // call into a destroyed handler.
    g_signal_handlers_disconnect_by_data(base_, this);
    g_object_unref(base_);
}

void UsbfsHandler::serve(const std::string& devnode, UsbfsNode node) {
    std::lock_guard lock(mutex_);
    nodes_[devnode] = std::move(node);
}

void UsbfsHandler::forget(const std::string& devnode) {
    std::lock_guard lock(mutex_);
    nodes_.erase(devnode);
}

void UsbfsHandler::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto& handler = *static_cast<UsbfsHandler*>(self);
    UsbfsNode node;
    {
        // Held for the lookup and copy only; the socket is connected after the lock is released.
        std::lock_guard lock(handler.mutex_);
        const auto known = handler.nodes_.find(umockdev_ioctl_client_get_devnode(client));
        if (known != handler.nodes_.end()) node = known->second;
    }
    // A node whose device has left connects to nothing: every request finds it gone.
    g_object_set_data_full(G_OBJECT(client), "vardex-usbfs-client", new Client(std::move(node)),
                           [](gpointer data) { delete static_cast<Client*>(data); });
}

int UsbfsHandler::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* state = static_cast<Client*>(g_object_get_data(G_OBJECT(client), "vardex-usbfs-client"));
    if (state == nullptr) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const auto [result, error] = state->handle(client, *static_cast<UsbfsHandler*>(self));
    // Completed after `handle` has returned, when its writes to the client's memory are done. TRUE
    // tells umockdev that the ioctl was dealt with.
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

}  // namespace bench
