/*
 * Answers protocol questions from fixed tables: which commands carry a confirmation byte, which
 * are refused, and which status byte answers an error code.
 */
#include "bls2010/ProtocolTables.h"

#include <algorithm>
#include <array>

namespace bls_2010 {
namespace {

constexpr std::array<int, 6> kConfirmedIds{0, 4, 5, 17, 113, 116};

constexpr std::array<int, 31> kUnsupportedIds{13, 19, 20, 23, 25, 26, 27, 28,  29,  30,  31,  35,  36,  37,  82, 83,
                                              85, 86, 90, 91, 94, 95, 99, 100, 102, 112, 114, 115, 118, 121, 126};

struct CodeRange {
    int from;  // most negative
    int to;
};
// Both ends are inclusive. Codes in the gaps, such as -17 or -48, draw no status reply, and -2 is
// answered before this table is searched.
constexpr std::array<CodeRange, 7> kMalformedCodes{
    {{-1, -1}, {-3, -3}, {-16, -6}, {-18, -18}, {-23, -21}, {-30, -27}, {-47, -33}}};

constexpr std::uint8_t kStatusUnsupported = 0;
constexpr std::uint8_t kStatusMalformed = 2;

}  // namespace

std::optional<std::uint8_t> confirmationByteFor(int id) {
    if (std::find(kConfirmedIds.begin(), kConfirmedIds.end(), id) == kConfirmedIds.end()) {
        return std::nullopt;
    }
    // The mask keeps the low eight bits of the int complement: id 5 gives 0xFA, id 113 gives 0x8E.
    return static_cast<std::uint8_t>(~id & 0xFF);
}

bool isUnsupportedCommand(int id) {
    return id >= 0 && std::find(kUnsupportedIds.begin(), kUnsupportedIds.end(), id) != kUnsupportedIds.end();
}

std::optional<std::uint8_t> statusReplyFor(int errorCode) {
    if (errorCode == -2) {
        return kStatusUnsupported;
    }
    for (const CodeRange& range : kMalformedCodes) {
        if (errorCode >= range.from && errorCode <= range.to) {
            return kStatusMalformed;
        }
    }
    return std::nullopt;
}

}  // namespace bls_2010
