/*
 * Reaches virtual USB devices through Unix-domain sockets in a folder. Listing reads the folder
 * afresh on each call, and opening connects to the socket named after the port; the connection
 * then carries one request and waits for its answer. Errors of the system calls become an
 * OpenFailure while opening and a TransferStatus afterwards. Once a transfer finds the device
 * gone, its object stays that way and a new open is needed.
 */
#include "virtual_usb_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/UniqueFd.h"

namespace dfu {
namespace {

constexpr int answerTimeoutMs = 5000;
constexpr std::string_view socketSuffix = ".sock";

class VirtualUsbDevice final : public UsbDevice {
public:
    explicit VirtualUsbDevice(int fd) : socket_(fd) {}

    TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) override {
        if (gone_) return {TransferStatus::gone, {}};
        if (!send(setup, out)) return {gone_ ? TransferStatus::gone : TransferStatus::failed, {}};
        return receive(setup);
    }

    TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
        const SetupPacket setInterface{0x01, 11, alternate, interfaceNumber, 0};
        return control(setInterface, {}).status;
    }

private:
    bool send(const SetupPacket& setup, std::span<const uint8_t> out) {
        const std::vector<uint8_t> packet = requestPacket(setup, out);
        // MSG_NOSIGNAL turns a write to a closed socket into EPIPE; without it SIGPIPE would by
        // default end the whole program.
        const ssize_t sent = ::send(socket_.get(), packet.data(), packet.size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(packet.size())) return true;
        gone_ = sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN);
        return false;
    }

    TransferResult receive(const SetupPacket& setup) {
        pollfd waitFor{socket_.get(), POLLIN, 0};
        if (::poll(&waitFor, 1, answerTimeoutMs) <= 0) return {TransferStatus::failed, {}};
        // One status byte, the data asked for and one spare: a length of 64 gives 66 bytes.
        // SOCK_SEQPACKET drops what does not fit, so no rest of a long answer reaches the next
        // read.
        std::vector<uint8_t> answer(1 + static_cast<size_t>(setup.length) + 1);
        const ssize_t got = ::recv(socket_.get(), answer.data(), answer.size(), 0);
        if (got <= 0) {
            gone_ = true;
            return {TransferStatus::gone, {}};
        }
        answer.resize(static_cast<size_t>(got));
        if (answer[0] != 0) return {TransferStatus::stall, {}};
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        const size_t dataLength = std::min<size_t>(answer.size() - 1, setup.length);
        return {TransferStatus::ok,
                std::vector<uint8_t>(answer.begin() + 1, answer.begin() + 1 + static_cast<std::ptrdiff_t>(dataLength))};
    }

    platform::UniqueFd socket_;
    bool gone_ = false;
};

bool isSocket(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string instanceOf(const std::string& socketPath) {
    struct stat info {};
    if (::stat(socketPath.c_str(), &info) != 0) return {};
    // A file system may reuse an inode number, so the change time is added to tell a socket made
    // again from the old one.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_ctim.tv_sec) +
           "." + std::to_string(info.st_ctim.tv_nsec);
}

OpenFailure failureOf(int error) {
    if (error == EACCES || error == EPERM) return OpenFailure::accessDenied;
    // ECONNREFUSED means that the socket file is there but nobody listens on it, as when its owner
    // has ended; that counts as unplugged.
    if (error == ENOENT || error == ECONNREFUSED) return OpenFailure::absent;
    return OpenFailure::failed;
}

}  // namespace

std::vector<std::string> VirtualUsbBus::ports() {
    std::vector<std::string> found;
    std::error_code error;
    // With the error code passed, a folder that cannot be opened gives an empty loop and so no
    // devices, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // "1-4.sock" gives port "1-4"; a file called just ".sock" is skipped, since its port would
        // be empty.
        if (name.size() <= socketSuffix.size() || !name.ends_with(socketSuffix)) continue;
        if (!isSocket(entry.path())) continue;
        found.push_back(name.substr(0, name.size() - socketSuffix.size()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<BusDevice> VirtualUsbBus::devices() {
    std::vector<BusDevice> found;
    for (std::string& port : ports()) {
        std::string instance = instanceOf(folder_ + "/" + port + std::string(socketSuffix));
        if (!instance.empty()) found.push_back({std::move(port), std::move(instance)});
    }
    return found;
}

std::unique_ptr<UsbDevice> VirtualUsbBus::open(const std::string& portPath) { return openDevice(portPath).device; }

OpenedDevice VirtualUsbBus::openDevice(const std::string& portPath) {
    // A slash would let the port path point outside the folder.
    if (portPath.empty() || portPath.find('/') != std::string::npos) return {nullptr, OpenFailure::absent};
    const std::string socketPath = folder_ + "/" + portPath + std::string(socketSuffix);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero too, so a length equal to the array's is already
    // too long.
    if (socketPath.size() >= sizeof(address.sun_path)) return {nullptr, OpenFailure::failed};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return {nullptr, OpenFailure::failed};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // close may overwrite errno, so the reason for the refusal is saved first.
        const int error = errno;
        ::close(fd);
        return {nullptr, failureOf(error)};
    }
    return {std::make_unique<VirtualUsbDevice>(fd), OpenFailure::none};
}

std::unique_ptr<UsbBus> openFolderBus(std::string folder) { return std::make_unique<VirtualUsbBus>(std::move(folder)); }

}  // namespace dfu
