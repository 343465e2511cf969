/*
 * Sorts a received message into one of the IncomingMessage kinds and, for a well-formed command,
 * extracts the parts the firmware acts on. The top bit of the first byte separates data messages
 * from commands and replies. For the latter the id selects a rule, and only a message that follows
 * it reaches readCommand. Nothing is kept between calls.
 */
#include "bench/manikin/incoming_message.hpp"

#include "bench/manikin/command_rules.hpp"
#include "bench/manikin/data_message_check.hpp"
#include "bench/manikin/message_ids.hpp"

namespace bench {
namespace {

using Kind = IncomingMessage::Kind;

constexpr std::size_t kHeaderSize = 4;
constexpr std::uint8_t kCommandOrReplyBit = 0x80;
constexpr std::uint8_t kIdBits = 0x7F;
constexpr std::size_t kSerialNumberLength = 10;

IncomingMessage withKind(Kind kind) {
    IncomingMessage incoming;
    incoming.kind = kind;
    return incoming;
}

// Only for a command that keeps to its rule, which guarantees the positions read here.
ManikinCommand readCommand(int id, std::span<const std::uint8_t> message) {
    ManikinCommand command;
    command.id = id;
    if (id == message_id::kLifetimeCount) {
        // Rule 16 demands at least 6 bytes, so positions 4 and 5 exist.
        command.readModify = message[kHeaderSize];
        command.lifetimeItem = message[kHeaderSize + 1];
    } else if (id == message_id::kStoreSerialNumber) {
        // Rule 18 demands exactly 14 bytes: the 4 of the header and these 10.
        const auto text = message.subspan(kHeaderSize, kSerialNumberLength);
        command.serialNumber = std::string(text.begin(), text.end());
    }
    return command;
}

IncomingMessage decodeCommandOrReply(std::span<const std::uint8_t> message) {
    if (message.size() < kHeaderSize) {
        return withKind(Kind::Malformed);
    }
    const int id = message[0] & kIdBits;
    if (isUnsupportedCommand(id)) {
        return withKind(Kind::Unsupported);
    }
    const CommandRule* rule = findCommandRule(id);
    // The id is neither refused nor known as a command, so the message counts as a reply, whatever
    // follows its header.
    if (rule == nullptr) {
        return withKind(Kind::Reply);
    }
    if (!followsRule(*rule, message)) {
        return withKind(rule->malformedDrawsStatus ? Kind::Malformed : Kind::MalformedUnanswered);
    }
    IncomingMessage incoming = withKind(Kind::Command);
    incoming.command = readCommand(id, message);
    return incoming;
}

}  // namespace

IncomingMessage decodeIncomingMessage(std::span<const std::uint8_t> message) {
    if (message.empty()) {
        return withKind(Kind::MalformedUnanswered);  // nothing to quote back
    }
    if ((message[0] & kCommandOrReplyBit) == 0) {
        return withKind(isCompleteDataMessage(message) ? Kind::Data : Kind::Malformed);
    }
    return decodeCommandOrReply(message);
}

}  // namespace bench
