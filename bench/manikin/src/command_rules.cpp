/*
 * Keeps a table of length rules and a list of refused ids, and tests received commands against
 * them. A caller looks up the rule of an id and hands it with the whole message to followsRule,
 * which checks sizes first and contents last. That order matters, because the content checks index
 * bytes that only the size checks have shown to be present. Both tables are constant, so the
 * lookups share no changing state.
 */
#include "bench/manikin/command_rules.hpp"

#include <algorithm>
#include <array>

namespace bench {
namespace {

using Extra = CommandRule::Extra;

constexpr std::size_t kReadModifyAt = 4;
constexpr std::uint8_t kModify = 255;
constexpr std::uint8_t kSelect = 2;
constexpr std::size_t kProxyCountAt = 8;
constexpr std::size_t kNetworkNameAt = 10;

// All sizes stay 0, so followsRule accepts any length.
constexpr CommandRule nothingRead(std::uint8_t id) { return {.id = id}; }
constexpr CommandRule exactSize(std::uint8_t id, std::size_t size) { return {.id = id, .exactly = size}; }
constexpr CommandRule minimumSize(std::uint8_t id, std::size_t size) { return {.id = id, .atLeast = size}; }
// A setting: read form with the byte at 4 only, modify form with its value after it.
constexpr CommandRule setting(std::uint8_t id, std::size_t sizeToModify, bool malformedDrawsStatus = true) {
    // With setting(3, 6), a message of 5 bytes passes when its byte at 4 is 0 but fails when it is
    // 255, since modifying takes 6.
    return {.id = id, .atLeast = 5, .atLeastToModify = sizeToModify, .malformedDrawsStatus = malformedDrawsStatus};
}

constexpr std::array kRules{
    nothingRead(0),
    setting(1, 6, false),
    CommandRule{.id = 2, .atLeast = 9, .extra = Extra::ProxyCount, .malformedDrawsStatus = false},
    setting(3, 6),
    nothingRead(4),
    nothingRead(5),
    nothingRead(7),
    exactSize(8, 5),
    nothingRead(9),
    nothingRead(10),
    setting(11, 6, false),
    exactSize(14, 5),
    exactSize(15, 5),
    minimumSize(16, 6),
    nothingRead(17),
    exactSize(18, 14),
    nothingRead(21),
    CommandRule{.id = 22, .atLeast = 6, .atLeastToModify = 54, .atLeastToSelect = 31},
    setting(24, 7),
    exactSize(39, 5),
    setting(40, 7),
    minimumSize(41, 5),
    nothingRead(42),  // its byte is optional
    minimumSize(43, 5),
    nothingRead(45),
    minimumSize(49, 6),
    setting(51, 7),
    CommandRule{.id = 53, .atLeast = 5, .atLeastToModify = 14, .extra = Extra::NetworkName},
    setting(55, 6),
    nothingRead(58),
    minimumSize(59, 5),
    nothingRead(61),
    setting(63, 6),
    minimumSize(67, 5),
    nothingRead(69),
    setting(71, 9, false),
    exactSize(113, 6),
    exactSize(116, 6),
    setting(117, 6),
    setting(120, 6),
    exactSize(125, 7),
};

// The extent 31 must equal the number of ids: spare slots would be filled with 0 and make command
// 0 unsupported. No id here is also in kRules.
constexpr std::array<std::uint8_t, 31> kUnsupportedIds{13, 19,  20,  23,  25,  26,  27,  28,  29, 30, 31,
                                                       35, 36,  37,  82,  83,  85,  86,  90,  91, 94, 95,
                                                       99, 100, 102, 112, 114, 115, 118, 121, 126};

bool extraHolds(const CommandRule& rule, std::span<const std::uint8_t> command) {
    switch (rule.extra) {
        case Extra::None:
            return true;
        case Extra::ProxyCount:
            // Reading the count relies on the rule's atLeast of 9. A count of 3 needs 8 + 1 + 3 =
            // 12 bytes; longer messages pass too.
            return command.size() >= kProxyCountAt + 1 + command[kProxyCountAt];
        case Extra::NetworkName:
            // A modify form has already met atLeastToModify 14, so position 10 exists; other forms
            // may have only 5 bytes and must not reach that read.
            return command[kReadModifyAt] != kModify || command[kNetworkNameAt] != 0;
    }
    return false;
}

}  // namespace

const CommandRule* findCommandRule(int id) {
    auto found = std::find_if(kRules.begin(), kRules.end(), [id](const CommandRule& rule) { return rule.id == id; });
    return found == kRules.end() ? nullptr : &*found;
}

bool isUnsupportedCommand(int id) {
    return std::find(kUnsupportedIds.begin(), kUnsupportedIds.end(), id) != kUnsupportedIds.end();
}

bool followsRule(const CommandRule& rule, std::span<const std::uint8_t> command) {
    const std::size_t size = command.size();
    if (size < rule.atLeast || (rule.exactly != 0 && size != rule.exactly)) {
        return false;
    }
    // A bare header has no byte at 4 and so no form to check.
    if (size > kReadModifyAt) {
        const std::uint8_t readModify = command[kReadModifyAt];
        if (readModify == kModify && size < rule.atLeastToModify) {
            return false;
        }
        if (readModify == kSelect && size < rule.atLeastToSelect) {
            return false;
        }
    }
    return extraHolds(rule, command);
}

}  // namespace bench
