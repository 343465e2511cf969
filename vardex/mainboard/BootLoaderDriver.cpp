/*
 * Turns the platform's answer on which driver the boot loader would get into a message for the
 * operator, or into nothing when a driver will bind.
 */
#include "vardex/mainboard/BootLoaderDriver.h"

#include <cstdint>

namespace vardex {
namespace {

// The message below spells these two numbers out as 0483:DF11, so they change together.
constexpr std::uint16_t kBootLoaderVendor = 0x0483;
constexpr std::uint16_t kBootLoaderProduct = 0xDF11;

}  // namespace

std::optional<std::string> bootLoaderDriverProblem(platform::UsbDriverBinding binding) {
    // Any binding other than willBind, a newly added value included, is reported as a missing
    // driver.
    if (binding == platform::UsbDriverBinding::willBind) return std::nullopt;
    return "this PC has no driver for the manikin's boot loader (USB 0483:DF11): Windows would leave it without one "
           "and nothing could write the main board. Have an administrator install the boot loader's driver package "
           "(its INF file and signed catalog, which bind it to WinUSB) with \"pnputil /add-driver <file>.inf "
           "/install\", or bind it to WinUSB in Device Manager, as docs\\winusb.md of the suite describes; then run "
           "again";
}

std::optional<std::string> bootLoaderDriverProblem() {
    return bootLoaderDriverProblem(platform::usbDriverBindingOf(kBootLoaderVendor, kBootLoaderProduct));
}

}  // namespace vardex
