/*
 * Reads a USB identity from scenario JSON and formats its ids as text. The fields are checked in
 * turn and the first bad one ends the parse with an error, while absent ones keep the defaults of
 * UsbIdentity.
 */
#include "bench/core/usb_identity.hpp"

#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bench/core/scenario_keys.hpp"

namespace bench {
namespace {

// USB ids are written in hex, as sysfs shows them; a "0x" prefix is allowed too.
Result<std::uint16_t> parseUsbId(const nlohmann::json& value, const char* name) {
    // A JSON number is taken at its value, a text as hex: the number 10 is 0x000a, the text "10"
    // is 0x0010.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 0xFFFF) {
        return static_cast<std::uint16_t>(value.get<std::int64_t>());
    }
    if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text.remove_prefix(2);
        }
        std::uint16_t id = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, id, 16);
        // A text above ffff fails in from_chars because id has 16 bits, and "12g4" fails because
        // stop is not at the end. Fewer than four digits pass, so "83" is 0x0083.
        if (!text.empty() && text.front() != '+' && text.front() != '-' && error == std::errc() && stop == end) {
            return id;
        }
    }
    return fail(std::string("usb ") + name + ": expected four hex digits");
}

}  // namespace

Result<UsbIdentity> parseUsbIdentity(const nlohmann::json& usb) {
    UsbIdentity identity;
    if (usb.is_null()) {
        return identity;
    }
    if (!usb.is_object()) {
        return fail("usb: expected an object");
    }
    if (auto known = onlyKnownKeys(usb, {"vendor", "product", "serial"}, "usb"); !known) {
        return known.error();
    }
    if (usb.contains("vendor")) {
        auto vendor = parseUsbId(usb["vendor"], "vendor");
        if (!vendor) {
            return vendor.error();
        }
        identity.vendor = *vendor;
    }
    if (usb.contains("product")) {
        auto product = parseUsbId(usb["product"], "product");
        if (!product) {
            return product.error();
        }
        identity.product = *product;
    }
    // A null serial counts as absent, whereas an empty text is kept as a serial.
    if (usb.contains("serial") && !usb["serial"].is_null()) {
        if (!usb["serial"].is_string()) {
            return fail("usb serial: expected a text");
        }
        const auto& serial = usb["serial"].get_ref<const std::string&>();
        // The length of 2 is needed: a string built from the literal alone would end at the zero
        // byte and no longer search for it.
        if (serial.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
            return fail("usb serial: line ends and zero bytes are not allowed");
        }
        identity.serial = serial;
    }
    return identity;
}

std::string formatUsbId(std::uint16_t id) {
    char text[8];
    // Leading zeros fill the text to four digits, so 0x83 becomes "0083".
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

}  // namespace bench
