#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bench {

// A well-formed command from the host, with the parts of it the firmware acts on.
struct ManikinCommand {
    int id = 0;
    std::optional<std::uint8_t> readModify;    // lifetime count: 0 reads, 255 modifies
    std::optional<std::uint8_t> lifetimeItem;  // lifetime count: 0 compressions, 1 ventilations
    std::optional<std::string> serialNumber;   // store serial number: its 10 characters as sent

    bool operator==(const ManikinCommand&) const = default;
};

// What a received message (CRC already removed) is to the firmware.
struct IncomingMessage {
    enum class Kind {
        Command,              // well-formed: `command` holds it
        Reply,                // header bit 7 set, an id that is no command: nothing to do
        Data,                 // a complete data message: nothing to do
        Unsupported,          // a command id the firmware refuses: status reply 0
        Malformed,            // breaks its rule, or a truncated header or data message: status reply 2
        MalformedUnanswered,  // a malformed setting the firmware drops without a word
    };

    Kind kind = Kind::Malformed;
    ManikinCommand command;

    bool operator==(const IncomingMessage&) const = default;
};

IncomingMessage decodeIncomingMessage(std::span<const std::uint8_t> message);

}  // namespace bench
