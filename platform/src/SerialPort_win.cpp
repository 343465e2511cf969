// A COM port: opened without sharing (a port another program holds cannot be opened), its
// whole device control block set for a raw binary line, and every read and write bounded by
// its deadline through the port's time-outs.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "SerialLine_win.h"
#include "WinText.h"
#include "platform/SerialPort.h"
#include "platform/SysfsSerialScan.h"

namespace platform {
namespace {

DWORD millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// The nearest errno value, which is what callers tell the kinds of failure apart by, and the
// system's own words for it.
SerialPort::OpenResult failedOpen(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_DEVICE_NOT_CONNECTED:
            return {PortError::Absent, ENOENT, std::nullopt, win::systemMessage(error)};
        // A COM port that another program has open refuses every other open this way.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return {PortError::Held, EBUSY, std::nullopt, win::systemMessage(error)};
        default:
            return {PortError::Other, EIO, std::nullopt, win::systemMessage(error)};
    }
}

ConfigureResult configureFailure(const char* call) {
    return {PortError::Configure, EIO, call, win::systemMessage(::GetLastError())};
}

// Reads wait at most `wait` ms for the whole request and return as soon as it is satisfied.
bool setReadWait(HANDLE port, DWORD wait) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(wait, 1);
    return ::SetCommTimeouts(port, &timeouts) != 0;
}

// What the driver holds in its input queue; 0 when it cannot say. Also clears the port's
// error state, which with fAbortOnError would fail every read until cleared.
DWORD queuedAndCleared(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

enum class ReadOutcome { Data, Nothing, Aborted, Gone };

ReadOutcome readInto(HANDLE port, std::uint8_t* into, DWORD wanted, DWORD& got) {
    got = 0;
    if (::ReadFile(port, into, wanted, &got, nullptr)) return got > 0 ? ReadOutcome::Data : ReadOutcome::Nothing;
    // A line error (a break, a framing or overrun error) aborts reads until it is cleared.
    return ::GetLastError() == ERROR_OPERATION_ABORTED ? ReadOutcome::Aborted : ReadOutcome::Gone;
}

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

// As the system lists its serial ports, where the driver adds a port while its device is
// there and takes it away when the device leaves: the list discovery reads. (wine serves
// no DOS device name, QueryDosDevice, for a port linked in after it started.)
bool serialPortPresent(const std::string& path) {
    const SerialScan scan = scanSerialPorts(DeviceRoots{});
    return std::any_of(scan.ports.begin(), scan.ports.end(), [&path](const SerialPortEntry& entry) {
        return ::CompareStringOrdinal(win::wide(entry.portPath).c_str(), -1, win::wide(path).c_str(), -1, TRUE) ==
               CSTR_EQUAL;
    });
}

std::string comPortPath(int number) { return "\\\\.\\COM" + std::to_string(number); }

ConfigureResult SerialPort::configure(const LineSettings& line) {
    DCB settings{};
    settings.DCBlength = sizeof(DCB);
    if (!::GetCommState(handle_.get(), &settings)) return configureFailure("GetCommState");
    win::setRawLine(settings, line);
    if (!::SetCommState(handle_.get(), &settings)) return configureFailure("SetCommState");
    // Whatever an earlier program left in the port's error state would abort the first read.
    queuedAndCleared(handle_.get());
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
        if (!::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr)) {
            if (::GetLastError() != ERROR_OPERATION_ABORTED) return false;
            queuedAndCleared(handle_.get());
        }
        bytes = bytes.subspan(written);
        if (written == 0 && wait == 0) return false;
    }
    return true;
}

// The first byte is waited for with a one-byte read bounded by the time left, which returns
// the moment it comes; what came with it is then taken from the input queue without waiting.
// (The "return when any byte is there" time-outs, MAXDWORD interval and multiplier, would
// do both in one read on a PC, but wine holds such a read for its whole constant.)
ReadResult SerialPort::read(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    if (buffer.empty()) return {ReadStatus::Timeout, 0};
    HANDLE port = handle_.get();
    if (!setReadWait(port, millisecondsUntil(deadline))) return {ReadStatus::Gone, 0};
    DWORD got = 0;
    switch (readInto(port, buffer.data(), 1, got)) {
        case ReadOutcome::Data:
            break;
        case ReadOutcome::Nothing:
            return {ReadStatus::Timeout, 0};
        case ReadOutcome::Aborted:
            queuedAndCleared(port);
            return {ReadStatus::Timeout, 0};
        case ReadOutcome::Gone:
            return {ReadStatus::Gone, 0};
    }
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - 1, 65535));
    const DWORD queued = std::min(queuedAndCleared(port), room);
    DWORD more = 0;
    if (queued > 0 && readInto(port, buffer.data() + 1, queued, more) == ReadOutcome::Aborted) {
        queuedAndCleared(port);
    }
    return {ReadStatus::Data, 1 + static_cast<std::size_t>(more)};
}

}  // namespace platform
