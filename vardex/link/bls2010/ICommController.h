#pragma once

#include <cstdint>
#include <span>

namespace bls_2010 {

class CMessage;
class Message;
class RMessage;

// What the engine needs from the side that owns the line: a way to write frames, and
// somewhere to hand what was received.
class ICommController {
public:
    virtual ~ICommController() = default;
    // One complete frame.
    virtual void writeBytes(std::span<const std::uint8_t> frame) = 0;
    virtual void beforeSend(const Message&) {}
    // A data field of a received data message, by channel number.
    virtual void onValue(int channel, std::uint32_t value) = 0;
    virtual void onCounter(std::uint32_t) {}
    virtual void onStatus() {}
    // A received reply; a non-zero result marks the dispatch as failed.
    virtual int onReply(const RMessage& reply) = 0;
    // A received, well-formed command.
    virtual void onCommand(const CMessage& command) = 0;
};

}  // namespace bls_2010
