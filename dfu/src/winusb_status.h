#pragma once
// What became of a WinUSB call, and the Windows error codes behind it. The codes are the
// system's own numbers, spelt out here so the mapping builds and is tested everywhere.
#include <cstdint>

namespace dfu {

enum class WinUsbStatus { ok, stall, gone, timeout, accessDenied, failed };

namespace windows_error {
constexpr uint32_t fileNotFound = 2;           // ERROR_FILE_NOT_FOUND
constexpr uint32_t accessDenied = 5;           // ERROR_ACCESS_DENIED
constexpr uint32_t badCommand = 22;            // ERROR_BAD_COMMAND
constexpr uint32_t generalFailure = 31;        // ERROR_GEN_FAILURE: what a stalled pipe reports
constexpr uint32_t semaphoreTimeout = 121;     // ERROR_SEM_TIMEOUT: the pipe's time-out ran out
constexpr uint32_t noSuchDevice = 433;         // ERROR_NO_SUCH_DEVICE
constexpr uint32_t deviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
}  // namespace windows_error

// The status of a failed call from GetLastError's code.
WinUsbStatus winUsbStatusOf(uint32_t windowsErrorCode);

}  // namespace dfu
