#include "bench/manikin/status_reply.hpp"

#include <algorithm>

#include "bench/manikin/message_ids.hpp"
#include "bench/manikin/reply_message.hpp"

namespace bench {
namespace {

constexpr std::uint8_t kQuoteMarker = 4;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kBytesBeforeQuote = 3;  // status, marker, count
// Quoting more would make the reply too long to send at all.
constexpr std::size_t kLongestQuote = kLongestMessage - kHeaderSize - kBytesBeforeQuote;

}  // namespace

std::vector<std::uint8_t> encodeStatusReply(RefusalStatus status, std::span<const std::uint8_t> refused) {
    const std::span<const std::uint8_t> quoted = refused.first(std::min(refused.size(), kLongestQuote));
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(status), kQuoteMarker,
                                      static_cast<std::uint8_t>(quoted.size())};
    payload.insert(payload.end(), quoted.begin(), quoted.end());
    // Always fits: the quote is cut to the room left.
    return *encodeReply(message_id::kStatusReply, payload);
}

}  // namespace bench
