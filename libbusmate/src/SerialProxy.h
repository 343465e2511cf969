// The CAN-to-serial proxy on a serial port: one frame per checksummed, COBS-encoded
// message. Holds the cross-process port lock for its whole life.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameTransport.h"
#include "NamedSemaphore.h"
#include "SerialReceiver.h"

class SerialProxy : public NV_CAN::FrameTransport {
public:
    static constexpr const char* PORT_LOCK_NAME = "/configserial";

    // COM number `port` (1-based): /dev/ttyS<port-1>.
    explicit SerialProxy(int port);
    // A device path such as /dev/ttyACM0.
    explicit SerialProxy(const std::string& devicePath);
    // Same, guarded by the named lock `lockName` instead of the port lock.
    SerialProxy(const std::string& devicePath, const std::string& lockName);
    ~SerialProxy() override;
    SerialProxy(const SerialProxy&) = delete;
    SerialProxy& operator=(const SerialProxy&) = delete;

    static std::string portNameOf(int port);

    const std::string& getPortname() const { return portName_; }
    bool isOpen() const { return descriptor_ >= 0; }

    // Sends one frame and keeps the line for at least 1 ms; bytes written or -1 (errno set).
    ssize_t write(const can_frame& frame) override;
    // One frame within 0.2 s: > 0 when received, else 0.
    ssize_t read(can_frame& frame);
    ssize_t read(can_frame& frame, std::chrono::nanoseconds window) override;
    // One message within `timeout` milliseconds (see ReceiveStatus).
    NV_CAN::ReceiveStatus receiveCobsMessage(std::vector<uint8_t>& out, uint16_t timeout);

    static bool cobsEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
    static bool cobsDecode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

private:
    void openPort();
    bool writeAll(const std::vector<uint8_t>& bytes);

    std::string portName_;
    NV_CAN::NamedSemaphore portLock_;
    int descriptor_ = -1;
    NV_CAN::SerialReceiver receiver_{-1};
};
