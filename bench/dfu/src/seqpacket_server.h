#pragma once
// A device's socket on the virtual bus: listens at "<bus>/<port>.sock", accepts any
// number of connections and turns each packet into a request for the handler.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "usb_request.h"

namespace bench {

class SeqpacketServer {
public:
    using Handler = std::function<UsbAnswer(const UsbSetup&, std::span<const uint8_t>)>;

    explicit SeqpacketServer(std::string socketPath);
    SeqpacketServer(const SeqpacketServer&) = delete;
    SeqpacketServer& operator=(const SeqpacketServer&) = delete;
    ~SeqpacketServer();

    // Appears on the bus. False when the socket cannot be made.
    bool plug();
    // Leaves the bus: removes the socket file and closes every connection.
    void unplug();
    bool plugged() const { return listener_ >= 0; }

    // Waits at most `timeoutMs` (also for `wakeFd` to become readable) and serves what
    // arrived. Returns after each answered request so the caller can act on it.
    void serveOnce(int timeoutMs, int wakeFd, const Handler& handler);

private:
    void accept();
    void answer(int connection, const Handler& handler);
    void drop(int connection);

    std::string socketPath_;
    int listener_ = -1;
    std::vector<int> connections_;
    std::vector<uint8_t> packet_;  // reused: one request at a time
};

}  // namespace bench
