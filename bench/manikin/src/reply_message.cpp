/*
 * Builds a reply message: the id with its top bit set, three zero bytes, then the payload.
 */
#include "bench/manikin/reply_message.hpp"

namespace bench {
namespace {

constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t kIdBits = 0x7F;
constexpr std::size_t kHeaderSize = 4;

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeReply(std::uint8_t id, std::span<const std::uint8_t> payload) {
    // The header's four bytes count towards the limit, so a payload may use what remains.
    if (payload.size() > kLongestMessage - kHeaderSize) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(kReplyBit | (id & kIdBits)), 0, 0, 0};
    reply.insert(reply.end(), payload.begin(), payload.end());
    return reply;
}

}  // namespace bench
