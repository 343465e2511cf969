// A COM port: opened without sharing (a port another program holds cannot be opened), the
// device control block changed in baud rate, data bits, parity and stop bits only, and every
// read and write bounded by its deadline through the port's time-outs.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "WinText.h"
#include "platform/SerialPort.h"

namespace platform {
namespace {

DWORD millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// The nearest errno value, which is what callers word their messages from.
SerialPort::OpenResult failedOpen(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_DEVICE_NOT_CONNECTED:
            return {PortError::Absent, ENOENT, std::nullopt};
        // A COM port that another program has open refuses every other open this way.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return {PortError::Held, EBUSY, std::nullopt};
        default:
            return {PortError::Other, EIO, std::nullopt};
    }
}

ConfigureResult configureFailure(const char* call) { return {PortError::Configure, EIO, call}; }

bool gone(DWORD error) { return error != ERROR_SUCCESS && error != ERROR_OPERATION_ABORTED; }

}  // namespace

SerialPort::OpenResult SerialPort::open(const std::string& path) {
    const std::wstring name = win::wide(path);
    HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return failedOpen(::GetLastError());
    SerialPort port{UniqueHandle(opened)};
    // Files, folders and devices that are not serial ports are left as they are.
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (::GetFileType(opened) != FILE_TYPE_CHAR || !::GetCommState(opened, &settings)) {
        return {PortError::NotATerminal, ENOTTY, std::nullopt};
    }
    return {PortError::None, 0, std::move(port)};
}

SerialPort::SerialPort(SerialPort&& other) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept = default;
SerialPort::~SerialPort() = default;

std::string comPortPath(int number) { return "\\\\.\\COM" + std::to_string(number); }

ConfigureResult SerialPort::configure(const LineSettings& line) {
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (!::GetCommState(handle_.get(), &settings)) return configureFailure("GetCommState");
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (line.hardwareFlowControlOff) {
        settings.fOutxCtsFlow = FALSE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (!::SetCommState(handle_.get(), &settings)) return configureFailure("SetCommState");
    return {};
}

ConfigureResult SerialPort::setReadTiming(unsigned char, unsigned char) { return {}; }

bool SerialPort::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const DWORD wait = millisecondsUntil(deadline);
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutConstant = std::max<DWORD>(wait, 1);
        if (!::SetCommTimeouts(handle_.get(), &timeouts)) return false;
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
        if (!::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr)) return false;
        bytes = bytes.subspan(written);
        if (written == 0 && wait == 0) return false;
    }
    return true;
}

ReadResult SerialPort::read(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    if (buffer.empty()) return {ReadStatus::Timeout, 0};
    // Returns as soon as a byte is there, and after the time left when none comes.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(millisecondsUntil(deadline), 1);
    if (!::SetCommTimeouts(handle_.get(), &timeouts)) return {ReadStatus::Gone, 0};
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 65536));
    if (!::ReadFile(handle_.get(), buffer.data(), wanted, &got, nullptr)) {
        return {gone(::GetLastError()) ? ReadStatus::Gone : ReadStatus::Timeout, 0};
    }
    if (got > 0) return {ReadStatus::Data, got};
    return {ReadStatus::Timeout, 0};
}

}  // namespace platform
