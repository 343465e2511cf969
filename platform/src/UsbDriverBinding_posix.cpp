#include "platform/UsbDriverBinding.h"

namespace platform {

// usbfs serves every device to libusb; whether this user may open it is asked when it is
// opened.
UsbDriverBinding usbDriverBindingOf(std::uint16_t, std::uint16_t) { return UsbDriverBinding::willBind; }

}  // namespace platform
