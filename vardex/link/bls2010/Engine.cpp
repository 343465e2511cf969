/*
 * Sorts received messages by the top bit of their first byte: clear means data, set means a
 * command or a reply. Each kind is parsed into its own long-lived object and handed to the
 * controller, and parse errors may be answered with a status reply. What is sent is serialised by
 * its message object and reaches the line through transmit(). Only transmit() is locked; the
 * message objects are not.
 */
#include "bls2010/Engine.h"

#include <algorithm>

#include "bls2010/CommandParser.h"
#include "bls2010/DataMessageParser.h"
#include "bls2010/Framing.h"
#include "bls2010/LittleEndian.h"
#include "bls2010/ProtocolTables.h"

namespace bls_2010 {
namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::uint8_t kStatusReplyMarker = 4;
// The status reply quotes as much of the offending message as still fits in one message.
constexpr std::size_t kMaxQuoted = kMaxMessageSize - kHeaderSize - 3;

}  // namespace

Engine::Engine(ICommController& controller) : controller_(controller) {
    // The largest frame takes 133 bytes: 128 of message, 2 of CRC, 1 added by COBS and 2 zeros.
    // The buffer therefore never has to grow.
    transmitBuffer_.reserve(2 * kMaxMessageSize + 8);
}

bool Engine::transmit(std::span<const std::uint8_t> message) {
    // The lock covers both building and writing, since the buffer is shared. The controller's
    // writeBytes() runs while it is held and must not call transmit() again.
    std::lock_guard lock(transmitMutex_);
    transmitBuffer_.clear();
    if (!encodeFrame(message, transmitBuffer_)) {
        return false;
    }
    controller_.writeBytes(transmitBuffer_);
    return true;
}

int Engine::dispatch(std::span<const std::uint8_t> message) {
    if (message.empty()) {
        return -1;
    }
    if ((message[0] & 0x80) == 0) {
        return dispatchData(message);
    }
    return dispatchCommandOrReply(message);
}

int Engine::dispatchData(std::span<const std::uint8_t> message) {
    const int parsed = parseDataMessage(message, incomingData_, pool_);
    if (parsed != kDataParsed) {
        if (auto status = statusReplyFor(parsed)) {
            sendStatusReply(*status, message);
        }
        return parsed;
    }
    // A failed delivery gets no status reply, and the message keeps its content until the next
    // data message is parsed.
    if (incomingData_.deliver(controller_, statusStore_) != 0) {
        return -1;
    }
    incomingData_.clear();
    return kDataParsed;
}

int Engine::dispatchCommandOrReply(std::span<const std::uint8_t> message) {
    incomingCommand_.reset();
    incomingReply_.reset();
    int result = -1;
    if (message.size() >= kHeaderSize) {
        if (auto parsed = parseCommand(message, incomingCommand_)) {
            result = *parsed;
        } else {
            // The counter sits in bytes 1 to 3, low byte first: 85 0A 00 00 reads as 0x00000A85,
            // and the shift leaves 10.
            incomingReply_.setHeader(message[0] & 0x7F, readLe32(message.data()) >> 8);
            incomingReply_.append(message.subspan(kHeaderSize));
            result = kReplyStored;
        }
    }
    if (result == kCommandParsed) {
        // The command is not cleared afterwards, so incomingCommand() still shows it until the
        // next command or reply arrives.
        controller_.onCommand(incomingCommand_);
        return result;
    }
    if (result == kReplyStored) {
        return controller_.onReply(incomingReply_) != 0 ? -1 : result;
    }
    incomingCommand_.clear();
    if (auto status = statusReplyFor(result)) {
        sendStatusReply(*status, message);
    }
    return result;
}

void Engine::sendStatusReply(std::uint8_t status, std::span<const std::uint8_t> offending) {
    // At most 128 - 4 - 3 = 121 bytes are quoted, so the reply itself stays within the size
    // encodeFrame() accepts.
    const std::size_t quoted = std::min(offending.size(), kMaxQuoted);
    outgoingReply_.reset();
    outgoingReply_.setHeader(MessageId::kStatusReply, counter_);
    outgoingReply_.append(status);
    outgoingReply_.append(kStatusReplyMarker);
    outgoingReply_.append(static_cast<std::uint8_t>(quoted));
    outgoingReply_.append(offending.first(quoted));
    outgoingReply_.send(*this);
    outgoingReply_.clear();
}

int Engine::sendReply(std::uint8_t id, std::span<const std::uint8_t> payload) {
    outgoingReply_.reset();
    outgoingReply_.setHeader(id, counter_);
    outgoingReply_.append(payload);
    const int sent = outgoingReply_.Message::send(*this);
    outgoingReply_.clear();
    return sent;
}

int Engine::sendData() {
    outgoingData_.setHeader(counter_);
    const int sent = outgoingData_.send(*this);
    if (sent == 0) {
        // After a failed send the counter stays, so the next attempt carries the same number.
        counter_ = (counter_ + 1) & HeaderElement::kCounterMask;
    }
    outgoingData_.clear();
    return sent;
}

}  // namespace bls_2010
