#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "bench/core/result.hpp"

namespace bench {

// What a simulated USB device tells the host about itself.
struct UsbIdentity {
    std::uint16_t vendor = 0x1a3a;
    std::uint16_t product = 0x0008;
    std::optional<std::string> serial;
};

// Reads a scenario "usb" object: hex texts ("1a3a", "0x1a3a") or JSON numbers.
Result<UsbIdentity> parseUsbIdentity(const nlohmann::json& usb);

// Four lower-case hex digits, as sysfs shows an id.
std::string formatUsbId(std::uint16_t id);

}  // namespace bench
