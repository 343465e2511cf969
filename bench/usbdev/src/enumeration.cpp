/*
 * Connects to a device's socket and asks for its descriptors with control requests, one at a time,
 * as a USB host does. enumerate() opens the connection and hands it to a DescriptorReader, which
 * owns it until the function returns. The order of the reads matters: the device descriptor holds
 * the indexes of the strings, and the first 9 bytes of the configuration tell how long the whole
 * of it is. A missing or malformed descriptor ends the enumeration with nothing, while a string
 * that cannot be read is just left empty.
 */
#include "enumeration.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/core/unique_fd.hpp"

namespace bench {
namespace {

constexpr int kAnswerMs = 2000;
// A device's socket file appears when it is bound, a moment before it listens.
constexpr auto kListenGrace = std::chrono::seconds(1);
constexpr uint8_t kDescriptorDevice = 1, kDescriptorConfiguration = 2, kDescriptorString = 3;
constexpr uint16_t kLanguageUsEnglish = 0x0409;

// Only a refused connection is tried again, every 2 ms until the grace is over. Any other error,
// such as a socket file that is gone, gives up at once with an invalid descriptor.
UniqueFd connectWhenListening(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes.
    if (socketPath.size() >= sizeof(address.sun_path)) return {};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const auto limit = std::chrono::steady_clock::now() + kListenGrace;
    for (;;) {
        UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!socket.valid()) return {};
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return socket;
        if (errno != ECONNREFUSED || std::chrono::steady_clock::now() >= limit) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class DescriptorReader {
public:
    explicit DescriptorReader(UniqueFd socket) : socket_(std::move(socket)) {}

    // Sends a standard GET_DESCRIPTOR setup packet, its 16-bit fields low byte first, and returns
    // the answer without its leading status byte. The result may be shorter than `length`, so
    // callers check the size.
    std::optional<std::vector<uint8_t>> read(uint8_t type, uint8_t index, uint16_t language, uint16_t length) {
        const std::array<uint8_t, 8> setup{0x80,
                                           6,
                                           index,
                                           type,
                                           static_cast<uint8_t>(language & 0xFF),
                                           static_cast<uint8_t>(language >> 8),
                                           static_cast<uint8_t>(length & 0xFF),
                                           static_cast<uint8_t>(length >> 8)};
        if (::send(socket_.get(), setup.data(), setup.size(), MSG_NOSIGNAL) < 0) return std::nullopt;
        pollfd ready{socket_.get(), POLLIN, 0};
        if (::poll(&ready, 1, kAnswerMs) <= 0) return std::nullopt;
        // One byte more than asked for, because the status comes first; anything but 0 there
        // counts as a failure.
        std::vector<uint8_t> answer(1 + static_cast<size_t>(length));
        const ssize_t got = ::recv(socket_.get(), answer.data(), answer.size(), 0);
        if (got < 1 || answer[0] != 0) return std::nullopt;
        return std::vector<uint8_t>(answer.begin() + 1, answer.begin() + got);
    }

    // Index 0 means that the device names no string. The text is UTF-16 after a two-byte header,
    // and each unit outside ASCII becomes '?'.
    std::string text(uint8_t index) {
        if (index == 0) return {};
        const auto descriptor = read(kDescriptorString, index, kLanguageUsEnglish, 255);
        std::string text;
        if (!descriptor || descriptor->size() < 2) return text;
        // The smaller of the length the descriptor claims and the bytes that came, so the loop
        // stays inside the answer. A length of 8 gives three characters, at 2, 4 and 6.
        const size_t end = std::min<size_t>((*descriptor)[0], descriptor->size());
        for (size_t i = 2; i + 1 < end; i += 2) {
            const unsigned unit = (*descriptor)[i] | ((*descriptor)[i + 1] << 8);
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return text;
    }

private:
    UniqueFd socket_;
};

}  // namespace

std::optional<EnumeratedDevice> enumerate(const std::string& socketPath) {
    UniqueFd socket = connectWhenListening(socketPath);
    if (!socket.valid()) return std::nullopt;
    DescriptorReader reader(std::move(socket));
    EnumeratedDevice device;
    auto deviceDescriptor = reader.read(kDescriptorDevice, 0, 0, 18);
    if (!deviceDescriptor || deviceDescriptor->size() != 18 || (*deviceDescriptor)[1] != kDescriptorDevice)
        return std::nullopt;
    device.deviceDescriptor = std::move(*deviceDescriptor);
    const auto head = reader.read(kDescriptorConfiguration, 0, 0, 9);
    if (!head || head->size() < 9 || (*head)[1] != kDescriptorConfiguration) return std::nullopt;
    // Low byte first: the bytes 0x19 0x00 make 25.
    const uint16_t total = static_cast<uint16_t>((*head)[2] | ((*head)[3] << 8));
    auto configuration = reader.read(kDescriptorConfiguration, 0, 0, total);
    if (!configuration || configuration->size() != total) return std::nullopt;
    device.configurationDescriptor = std::move(*configuration);
    // Bytes 14 to 16 hold the string indexes; the check for exactly 18 bytes above keeps them in
    // range.
    device.manufacturer = reader.text(device.deviceDescriptor[14]);
    device.product = reader.text(device.deviceDescriptor[15]);
    device.serial = reader.text(device.deviceDescriptor[16]);
    return device;
}

}  // namespace bench
