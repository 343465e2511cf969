#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/manikin/incoming_message.hpp"
#include "bench/manikin/reply_message.hpp"
#include "bench/manikin/status_reply.hpp"

// Arbitrary messages through the decoder: no crash, the parts a command carries belong to
// its id, and every refusal fits in one message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    const bench::IncomingMessage incoming = bench::decodeIncomingMessage(message);
    const bench::ManikinCommand& command = incoming.command;
    if (incoming.kind == bench::IncomingMessage::Kind::Command) {
        if (command.id != (data[0] & 0x7F)) {
            __builtin_trap();
        }
        if ((command.lifetimeItem.has_value() != (command.id == 16)) ||
            (command.serialNumber.has_value() != (command.id == 18)) ||
            (command.serialNumber && command.serialNumber->size() != 10)) {
            __builtin_trap();
        }
    } else if (command != bench::ManikinCommand{}) {
        __builtin_trap();
    }
    const auto refusal = bench::encodeStatusReply(bench::RefusalStatus::Malformed, message);
    if (refusal.size() > bench::kLongestMessage) {
        __builtin_trap();
    }
    return 0;
}
