#include <gtest/gtest.h>

#include "winusb_status.h"

namespace dfu {
namespace {

TEST(WinUsbStatus, MapsWindowsErrorCodes) {
    struct Case {
        uint32_t code;
        WinUsbStatus expected;
    };
    // The numbers as Windows defines them, not our constants: a wrong constant must fail.
    const std::vector<Case> cases = {
        {31, WinUsbStatus::stall},        // ERROR_GEN_FAILURE
        {1167, WinUsbStatus::gone},       // ERROR_DEVICE_NOT_CONNECTED
        {2, WinUsbStatus::gone},          // ERROR_FILE_NOT_FOUND
        {22, WinUsbStatus::gone},         // ERROR_BAD_COMMAND
        {433, WinUsbStatus::gone},        // ERROR_NO_SUCH_DEVICE
        {121, WinUsbStatus::timeout},     // ERROR_SEM_TIMEOUT
        {5, WinUsbStatus::accessDenied},  // ERROR_ACCESS_DENIED
        {0, WinUsbStatus::failed},        // no error recorded
        {3, WinUsbStatus::failed},        // ERROR_PATH_NOT_FOUND
        {87, WinUsbStatus::failed},       // ERROR_INVALID_PARAMETER
        {995, WinUsbStatus::failed},      // ERROR_OPERATION_ABORTED
        {0xFFFFFFFF, WinUsbStatus::failed},
    };
    for (const Case& c : cases) EXPECT_EQ(winUsbStatusOf(c.code), c.expected) << c.code;
}

}  // namespace
}  // namespace dfu
