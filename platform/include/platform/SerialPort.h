#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "platform/ByteStream.h"
#include "platform/NativeHandle.h"

namespace platform {

enum class PortError {
    None,
    Absent,        // no such device
    NoAccess,      // the device exists but this user may not open it
    NotATerminal,  // a file, folder or device that is not a serial port: left untouched
    Held,          // another program holds the port
    Configure,     // the line settings could not be read or written
    Other,         // any other failure to open; see systemError
};

// Raw 115200 baud, 8 data bits, no parity, one stop bit, no software flow control; the
// rest of the line as below.
struct LineSettings {
    bool hardwareFlowControlOff = false;  // false: as the driver reported it
    // A terminal program may have left VMIN and VTIME at 0, where a read of an empty port
    // returns 0 bytes as if the device had gone: they are always set.
    unsigned char minimumBytes = 1;  // VMIN
    unsigned char waitTenths = 0;    // VTIME, tenths of a second
};

struct ConfigureResult {
    PortError error = PortError::None;
    int systemError = 0;
    const char* failedCall = "";  // "tcgetattr" or "tcsetattr" (GetCommState or SetCommState on Windows)
    std::string reason{};         // the system's own words (Windows); empty: word systemError as an errno
    bool ok() const { return error == PortError::None; }
};

// An open serial port, exclusively held for as long as the object lives: a tty with an
// flock on POSIX systems, a COM port opened without sharing on Windows.
class SerialPort final : public ByteStream {
public:
    struct OpenResult;

    // Opens for reading and writing without becoming the controlling terminal and takes
    // a non-blocking exclusive lock. Follows symbolic links (a simulated bench's ports are
    // links to pseudo-terminals); nothing that is not a terminal is ever opened for use.
    static OpenResult open(const std::string& path);

    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() override;

    ConfigureResult configure(const LineSettings& settings = {});
    // Only VMIN and VTIME (Windows bounds every read by its deadline instead).
    ConfigureResult setReadTiming(unsigned char minimumBytes, unsigned char waitTenths);

    bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    ReadResult read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override;

private:
    explicit SerialPort(NativeHandle handle) : handle_(std::move(handle)) {}

    NativeHandle handle_;
};

// Whether the system still has the serial port at `path`, asked without opening it: the
// device node (or the bench's link) on POSIX systems; on Windows the port among those the
// registry lists (HARDWARE\DEVICEMAP\SERIALCOMM), which the driver keeps up to date.
bool serialPortPresent(const std::string& path);

// What failed, in the system's words: `reason` where the system gave it, else the errno's text.
inline std::string failureText(int systemError, const std::string& reason) {
    return reason.empty() ? std::string(std::strerror(systemError)) : reason;
}

// The device path of COM port `number` (1 and up): \\.\COMn on Windows, /dev/ttyS<n-1> elsewhere.
std::string comPortPath(int number);

struct SerialPort::OpenResult {
    PortError error = PortError::None;
    int systemError = 0;  // errno of the failing step (its nearest errno value on Windows)
    std::optional<SerialPort> port{};
    std::string reason{};  // the system's own words (Windows); empty: word systemError as an errno
};

}  // namespace platform
