// The CAN-to-serial proxy on a serial port: one frame per checksummed, COBS-encoded
// message. Holds the cross-process port lock, and the port's own flock, for its whole life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CrossProcessLock.h"
#include "FrameTransport.h"
#include "PortSource.h"
#include "SerialReceiver.h"
#include "platform/SerialPort.h"

class SerialProxy : public NV_CAN::FrameTransport {
public:
    // COM number `port` (1-based): /dev/ttyS<port-1>.
    explicit SerialProxy(int port);
    // A device path such as /dev/ttyACM0.
    explicit SerialProxy(const std::string& devicePath);
    // Same, guarded by the lock `lock` instead of the port lock; what the lock has to say
    // goes to `say` (standard error by default).
    SerialProxy(const std::string& devicePath, const NV_CAN::LockNames& lock, const NV_CAN::LockTimings& timings = {},
                NV_CAN::CrossProcessLock::Say say = {});
    ~SerialProxy() override;
    SerialProxy(const SerialProxy&) = delete;
    SerialProxy& operator=(const SerialProxy&) = delete;

    static std::string portNameOf(int port);

    const std::string& getPortname() const { return portName_; }
    bool isOpen() const { return port_.has_value(); }

    // Sends one frame, at least 1 ms after the previous one began; bytes written or -1
    // (errno set).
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
    void awaitFrameSlot();

    std::string portName_;
    NV_CAN::CrossProcessLock portLock_;
    std::optional<platform::SerialPort> port_;
    NV_CAN::SerialReceiver receiver_{std::make_unique<NV_CAN::NoPortSource>()};
    bool framePaced_ = false;  // a frame went out; the next may begin at nextFrameAt_
    timespec nextFrameAt_{};
};
