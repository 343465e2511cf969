#pragma once

#include <optional>
#include <string>

#include "platform/ByteStream.h"

namespace platform {

enum class PortError {
    None,
    Absent,     // no such device, or it cannot be opened
    NoAccess,   // the device exists but this user may not open it
    Held,       // another program holds the port
    Configure,  // the line settings could not be read or written
};

// An open tty, exclusively locked for as long as the object lives.
class SerialPort final : public ByteStream {
public:
    struct OpenResult;

    // Opens for reading and writing without becoming the controlling terminal and takes
    // a non-blocking exclusive lock.
    static OpenResult open(const std::string& path);

    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() override;

    // 115200 baud, 8 data bits, no parity, one stop bit; every other setting is kept.
    PortError configure();

    bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    ReadResult read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override;

private:
    explicit SerialPort(int fd) : fd_(fd) {}
    void close();

    int fd_ = -1;
};

struct SerialPort::OpenResult {
    PortError error = PortError::None;
    std::optional<SerialPort> port;
};

}  // namespace platform
