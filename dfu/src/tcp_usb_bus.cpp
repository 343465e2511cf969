#include "tcp_usb_bus.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "bus_message.h"
#include "platform/LoopbackConnection.h"

namespace dfu {
namespace {

using platform::Clock;
using platform::LoopbackConnection;

// The same window as the folder's bus gives a device to answer.
constexpr std::chrono::milliseconds answerTime{5000};
// A location path of a deep hub chain is still shorter.
constexpr std::size_t longestPortPath = 200;
// Longer names are read and skipped; a message longer still ends the listing.
constexpr std::size_t longestListedName = 255;
// More devices than any bench or hub holds: a peer that goes on listing is not believed.
constexpr std::size_t mostDevices = 256;

// Device names are the peer's, taken as they come ("1-4", "Port_#0004.Hub_#0001"): any
// printable text but '/'. Each goes back as the whole of a framed OPEN message, so no
// character can end the command; control characters would only garble the messages that
// show the name.
bool plausiblePortPath(const std::string& path) {
    if (path.empty() || path.size() > longestPortPath) return false;
    return std::all_of(path.begin(), path.end(), [](char c) { return c >= ' ' && c <= '~' && c != '/'; });
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

enum class MessageStatus { received, timeout, closed, malformed };

struct Message {
    MessageStatus status = MessageStatus::closed;
    std::vector<uint8_t> body;
};

Message receiveMessage(LoopbackConnection& connection, std::size_t maximumLength, Clock::time_point deadline) {
    BusMessageReader reader(maximumLength);
    while (reader.state() == BusMessageReader::State::incomplete) {
        const platform::Received received = connection.receive(reader.space(), deadline);
        if (received.status == platform::ReceiveStatus::Timeout) return {MessageStatus::timeout, {}};
        // A message cut short is as good as none: the peer went away in the middle of it.
        if (received.status == platform::ReceiveStatus::Closed) return {MessageStatus::closed, {}};
        reader.received(received.count);
    }
    if (reader.state() == BusMessageReader::State::tooLong) return {MessageStatus::malformed, {}};
    return {MessageStatus::received, reader.body()};
}

bool sendMessage(LoopbackConnection& connection, std::span<const uint8_t> body, Clock::time_point deadline) {
    const std::optional<std::vector<uint8_t>> framed = frameBusMessage(body);
    return framed && connection.sendAll(*framed, deadline).ok();
}

class TcpUsbDevice final : public UsbDevice {
public:
    explicit TcpUsbDevice(LoopbackConnection connection) : connection_(std::move(connection)) {}

    TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) override {
        if (gone_) return {TransferStatus::gone, {}};
        // An answer that came too late would be taken for the next one's: after a timeout
        // or a garbled answer the connection is of no more use.
        if (broken_) return {TransferStatus::failed, {}};
        if (!setup.deviceToHost() && out.size() != setup.length) return {TransferStatus::failed, {}};
        const Clock::time_point deadline = Clock::now() + answerTime;
        if (!sendMessage(connection_, requestPacket(setup, out), deadline)) {
            broken_ = true;
            return {TransferStatus::failed, {}};
        }
        const std::size_t longestAnswer = 1 + (setup.deviceToHost() ? std::size_t{setup.length} : 0);
        const Message answer = receiveMessage(connection_, std::min(longestAnswer, largestBusMessage), deadline);
        if (answer.status == MessageStatus::closed) {
            gone_ = true;
            return {TransferStatus::gone, {}};
        }
        if (answer.status != MessageStatus::received || answer.body.empty()) {
            broken_ = true;
            return {TransferStatus::failed, {}};
        }
        if (answer.body[0] != 0) return {TransferStatus::stall, {}};
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        return {TransferStatus::ok, std::vector<uint8_t>(answer.body.begin() + 1, answer.body.end())};
    }

    TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
        const SetupPacket setInterface{0x01, 11, alternate, interfaceNumber, 0};
        return control(setInterface, {}).status;
    }

private:
    LoopbackConnection connection_;
    bool gone_ = false;
    bool broken_ = false;
};

// A connection that has sent its command, or nothing when the bus cannot be reached.
std::optional<LoopbackConnection> command(const platform::LoopbackAddress& address, const std::string& text,
                                          Clock::time_point deadline) {
    platform::Expected<LoopbackConnection> connection = LoopbackConnection::connect(address, deadline);
    if (!connection || !sendMessage(*connection, bytesOf(text), deadline)) return std::nullopt;
    return std::move(*connection);
}

}  // namespace

std::vector<std::string> TcpUsbBus::list() {
    const Clock::time_point deadline = Clock::now() + answerTime;
    std::optional<LoopbackConnection> connection = command(address_, "LIST", deadline);
    if (!connection) return {};
    std::vector<std::string> found;
    for (;;) {
        const Message message = receiveMessage(*connection, longestListedName, deadline);
        // A list that breaks off is no list: nothing can tell which devices it left out.
        if (message.status != MessageStatus::received || found.size() > mostDevices) return {};
        if (message.body.empty()) break;
        std::string port = textOf(message.body);
        if (plausiblePortPath(port)) found.push_back(std::move(port));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<std::string> TcpUsbBus::ports() {
    // One listing at a time: one that ended earlier but was taken in later would bring a
    // device back that the other had seen, and count it as plugged in again.
    std::lock_guard lock(mutex_);
    std::vector<std::string> listed = list();
    for (const std::string& port : listed) {
        if (!lastListed_.contains(port)) ++plugCount_[port];
    }
    lastListed_ = std::set<std::string>(listed.begin(), listed.end());
    return listed;
}

std::vector<BusDevice> TcpUsbBus::devices() {
    std::vector<BusDevice> found;
    for (std::string& port : ports()) {
        std::lock_guard lock(mutex_);
        std::string instance = std::to_string(plugCount_[port]);
        found.push_back({std::move(port), std::move(instance)});
    }
    return found;
}

std::unique_ptr<UsbDevice> TcpUsbBus::open(const std::string& portPath) { return openDevice(portPath).device; }

OpenedDevice TcpUsbBus::openDevice(const std::string& portPath) {
    if (!plausiblePortPath(portPath)) return {nullptr, OpenFailure::absent};
    const Clock::time_point deadline = Clock::now() + answerTime;
    std::optional<LoopbackConnection> connection = command(address_, "OPEN " + portPath, deadline);
    if (!connection) return {nullptr, OpenFailure::absent};
    const Message answer = receiveMessage(*connection, 2, deadline);
    if (answer.status == MessageStatus::closed) return {nullptr, OpenFailure::absent};
    if (answer.status != MessageStatus::received) return {nullptr, OpenFailure::failed};
    const std::string said = textOf(answer.body);
    if (said == "NO") return {nullptr, OpenFailure::absent};
    if (said != "OK") return {nullptr, OpenFailure::failed};
    return {std::make_unique<TcpUsbDevice>(std::move(*connection)), OpenFailure::none};
}

}  // namespace dfu
