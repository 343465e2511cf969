#pragma once
// The bench's USB bus over loopback TCP, for programs without Unix-domain sockets. It
// serves the very devices of the bus folder: LIST reads the folder, OPEN connects to the
// device's socket and then passes each request and answer through as one message. A
// device leaving the bus closes its socket connections, and so its TCP connections.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/core/event_loop.hpp"
#include "bench/core/result.hpp"
#include "bench/core/unique_fd.hpp"
#include "bus_message_stream.hpp"

namespace bench {

// "Port_#0004.Hub_#0001" for port path "1-4" (the bus's root hub as hub B of "B-N"); a
// path of another form keeps its own name.
std::string windowsNameOf(const std::string& portPath);

class TcpUsbGateway {
public:
    // Listens on 127.0.0.1 at a port the system picks. Lives on the loop's thread.
    // With `windowsNames` each device is listed and opened by the name a Windows PC gives
    // a device on its port (windowsNameOf), else by its port path.
    static Result<std::unique_ptr<TcpUsbGateway>> open(EventLoop& loop, std::filesystem::path usbFolder,
                                                       bool windowsNames = false);
    TcpUsbGateway(const TcpUsbGateway&) = delete;
    TcpUsbGateway& operator=(const TcpUsbGateway&) = delete;
    ~TcpUsbGateway();

    std::uint16_t port() const { return port_; }

private:
    enum class Stage { command, opened, closing };
    struct Client {
        UniqueFd socket;
        EventLoop::Watch watch;
        BusMessageStream input;
        std::vector<std::uint8_t> output;
        Stage stage = Stage::command;
        UniqueFd device;
        EventLoop::Watch deviceWatch;
        bool deviceWatched = false;
    };

    TcpUsbGateway(EventLoop& loop, std::filesystem::path usbFolder, bool windowsNames, UniqueFd listener,
                  std::uint16_t port);

    void accept();
    void onClient(std::uint64_t id, short revents);
    void onDevice(std::uint64_t id);
    // False when the client was dropped.
    bool readFrom(std::uint64_t id, Client& client);
    bool obey(Client& client, const std::vector<std::uint8_t>& command);
    bool forward(Client& client, const std::vector<std::uint8_t>& request);
    bool flush(Client& client);
    void closeDevice(Client& client);
    // Watches for what the client's stage and output call for; drops it once a closing
    // client has been given everything.
    void settle(std::uint64_t id, Client& client);
    void drop(std::uint64_t id) { clients_.erase(id); }

    // The attached devices' port paths, in byte order.
    std::vector<std::string> attachedPorts() const;
    std::string nameOf(const std::string& portPath) const;
    UniqueFd connectDevice(const std::string& name) const;

    EventLoop& loop_;
    std::filesystem::path usbFolder_;
    bool windowsNames_;
    UniqueFd listener_;
    std::uint16_t port_;
    EventLoop::Watch listenerWatch_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
};

}  // namespace bench
