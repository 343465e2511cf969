#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bench {

// How long a received command of one id must be, as the firmware checks it before acting.
// Sizes count the whole message from its first header byte; 0 means no such requirement.
struct CommandRule {
    // Checks beyond the sizes, for the two commands whose contents decide their length.
    enum class Extra : std::uint8_t {
        None,
        ProxyCount,   // the count byte at 8 says how many bytes follow it
        NetworkName,  // the modify form names a network: position 10 is not zero
    };

    std::uint8_t id = 0;
    std::size_t atLeast = 0;
    std::size_t exactly = 0;
    std::size_t atLeastToModify = 0;  // when the byte at 4 is 255 (modify)
    std::size_t atLeastToSelect = 0;  // when the byte at 4 is 2 (select)
    Extra extra = Extra::None;
    // A few settings commands are dropped without a status reply when malformed.
    bool malformedDrawsStatus = true;
};

// The rule of a command id the firmware knows; nullptr for any other id.
const CommandRule* findCommandRule(int id);

// Ids the firmware refuses with a status reply as not supported.
bool isUnsupportedCommand(int id);

// Whether a received command (header included) keeps to its rule.
bool followsRule(const CommandRule& rule, std::span<const std::uint8_t> command);

}  // namespace bench
