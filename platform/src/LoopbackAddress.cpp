/*
 * Parses a bus address of the form tcp:127.x.x.x:PORT and formats one back as text.
 * parseLoopbackAddress() cuts off the scheme, splits host and port at the last colon, and hands
 * each number to decimal(). The first failed check ends it with an Error from malformed(), which
 * quotes the input and names the reason.
 */
#include "platform/LoopbackAddress.h"

#include <charconv>
#include <optional>

namespace platform {
namespace {

constexpr std::string_view scheme = "tcp:";

// A decimal number of at most `maximum`, digits only: no sign, no spaces, no leading zero
// that some readers take for octal.
std::optional<unsigned> decimal(std::string_view text, unsigned maximum) {
    // Five digits are enough for 65535 and cannot overflow `value`. "0" passes, "007" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so "80x" is caught by comparing
    // `end`.
    if (failure != std::errc() || end != text.data() + text.size() || value > maximum) return std::nullopt;
    return value;
}

Error malformed(std::string_view text, const std::string& why) {
    // Appended one by one: GCC 12 warns falsely (-Wrestrict) about the chained form.
    std::string message = "\"";
    message.append(text).append("\" is not a loopback bus address (tcp:127.x.x.x:PORT): ").append(why);
    return Error{std::move(message)};
}

}  // namespace

// The scheme is left out, so parseLoopbackAddress() does not accept this text as it is.
std::string LoopbackAddress::text() const {
    return std::to_string(host[0]) + "." + std::to_string(host[1]) + "." + std::to_string(host[2]) + "." +
           std::to_string(host[3]) + ":" + std::to_string(port);
}

Expected<LoopbackAddress> parseLoopbackAddress(std::string_view text) {
    if (!text.starts_with(scheme)) return malformed(text, "it does not start with tcp:");
    const std::string_view rest = text.substr(scheme.size());
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return malformed(text, "the port is missing");
    std::string_view host = rest.substr(0, colon);
    LoopbackAddress address;
    for (std::size_t part = 0; part < address.host.size(); ++part) {
        const std::size_t dot = host.find('.');
        const bool last = part + 1 == address.host.size();
        // Only the last part may lack a dot: "127.1" fails at its second part, and "127.0.0.1.5"
        // at its fourth, where a dot is still left.
        if (last != (dot == std::string_view::npos)) return malformed(text, "the host is not four numbers 0..255");
        const std::optional<unsigned> number = decimal(host.substr(0, dot), 255);
        if (!number) return malformed(text, "the host is not four numbers 0..255");
        address.host[part] = static_cast<std::uint8_t>(*number);
        host = last ? std::string_view() : host.substr(dot + 1);
    }
    if (address.host[0] != 127) return malformed(text, "the host is not a loopback address 127.x.x.x");
    const std::optional<unsigned> port = decimal(rest.substr(colon + 1), 65535);
    if (!port || *port == 0) return malformed(text, "the port is not a number 1..65535");
    address.port = static_cast<std::uint16_t>(*port);
    return address;
}

}  // namespace platform
