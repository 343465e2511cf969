#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "bls2010/CMessage.h"
#include "bls2010/ElementPool.h"
#include "bls2010/ICommController.h"
#include "bls2010/MessageElements.h"
#include "bls2010/RMessage.h"
#include "bls2010/VMessage.h"

namespace bls_2010 {

// Owns the message objects of one line, frames what is sent and turns received messages
// into commands, replies and data for its controller. Works in both directions: a host
// sends commands and consumes replies, a device consumes commands and sends replies.
class Engine {
public:
    // Dispatch results.
    static constexpr int kCommandParsed = 1;
    static constexpr int kDataParsed = 2;
    static constexpr int kReplyStored = 3;
    static constexpr int kUnsupported = -2;

    explicit Engine(ICommController& controller);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ICommController& controller() { return controller_; }
    ElementPool& pool() { return pool_; }
    std::uint32_t counter() const { return counter_; }

    CMessage& outgoingCommand() { return outgoingCommand_; }
    RMessage& outgoingReply() { return outgoingReply_; }
    VMessage& outgoingData() { return outgoingData_; }
    const CMessage& incomingCommand() const { return incomingCommand_; }
    const RMessage& incomingReply() const { return incomingReply_; }
    const VMessage& incomingData() const { return incomingData_; }
    std::uint8_t lastStatus() const { return statusStore_.lastStatus; }

    // Frames a serialised message and writes it, one whole frame at a time. False when the
    // message is empty or too long.
    bool transmit(std::span<const std::uint8_t> message);

    // Handles one received message (CRC removed): 1 command, 2 data, 3 reply, or a
    // negative error code. Unsupported and malformed messages are answered with a status
    // reply.
    int dispatch(std::span<const std::uint8_t> message);

    // Sends a reply with the given payload through the outgoing reply object.
    int sendReply(std::uint8_t id, std::span<const std::uint8_t> payload);
    // Sends the outgoing data message as filled by the caller; the counter advances when
    // it went out.
    int sendData();

private:
    int dispatchData(std::span<const std::uint8_t> message);
    int dispatchCommandOrReply(std::span<const std::uint8_t> message);
    void sendStatusReply(std::uint8_t status, std::span<const std::uint8_t> offending);

    ICommController& controller_;
    ElementPool pool_;
    std::uint32_t counter_ = 0;
    StatusStore statusStore_;
    CMessage outgoingCommand_{pool_};
    CMessage incomingCommand_{pool_};
    RMessage outgoingReply_;
    RMessage incomingReply_;
    VMessage outgoingData_{pool_};
    VMessage incomingData_{pool_};
    std::mutex transmitMutex_;
    Bytes transmitBuffer_;
};

}  // namespace bls_2010
