/*
 * Plays the application firmware of one manikin. onMessage hands CAN proxy messages to the slot's
 * proxy and decodes the rest; commands go to onCommand, whose answers pass through answer, which
 * applies the silence and delay knobs, then sendReply and send. Refusals go straight to send.
 * Restarting and upgrading unplug the port from a task posted to the event loop; a timer or the
 * slot's leaveDfu callback leads to plugging it in again. stateMutex_ guards the received ids, the
 * serial number and the version, which change after construction; the other knobs stay as
 * constructed.
 */
#include "bench/manikin/manikin_personality.hpp"

#include <algorithm>

#include "bench/core/pty_port.hpp"
#include "bench/manikin/image_version.hpp"
#include "bench/manikin/message_ids.hpp"
#include "bench/manikin/reply_message.hpp"

namespace bench {
namespace {

namespace Id = message_id;

constexpr std::uint8_t kCanProxyKind = 0x82;
constexpr std::size_t kDeviceInformationSize = 22;
constexpr std::size_t kSerialLength = 10;
constexpr std::uint8_t kRead = 0;
constexpr std::uint8_t kCompressions = 0;
constexpr std::uint8_t kVentilations = 1;

// Lowest byte first: 1234 (0x04D2) is appended as D2 04 00 00.
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

}  // namespace

ManikinPersonality::ManikinPersonality(ManikinSlot& slot, ManikinKnobs knobs) : slot_(slot), knobs_(std::move(knobs)) {
    slot_.port.setHandler(this);
    slot_.leaveDfu = [this](std::span<const std::uint8_t> image) {
        // The task gets its own copy of the image, because a span owns no bytes and the task may
        // run after the callback has returned.
        slot_.loop.post([this, copy = std::vector<std::uint8_t>(image.begin(), image.end())]() mutable {
            returnFromUpgrade(std::move(copy));
        });
    };
}

ManikinPersonality::~ManikinPersonality() {
    // The callback and the port both hold this object's address, so they are cleared before it
    // goes.
    slot_.leaveDfu = nullptr;
    slot_.port.setHandler(nullptr);
}

void ManikinPersonality::onMessage(std::span<const std::uint8_t> message, LineWriter& out) {
    // 0x82 is the command bit with id 2. Forwarded messages skip decoding, so the rule of command
    // 2 is applied here only when canProxy is off.
    if (knobs_.canProxy && !message.empty() && message[0] == kCanProxyKind) {
        slot_.canProxy.onMessage(message, out);
        return;
    }
    const IncomingMessage incoming = decodeIncomingMessage(message);
    switch (incoming.kind) {
        case IncomingMessage::Kind::Command:
            onCommand(incoming.command);
            break;
        case IncomingMessage::Kind::Unsupported:
            refuse(RefusalStatus::Unsupported, message);
            break;
        case IncomingMessage::Kind::Malformed:
            refuse(RefusalStatus::Malformed, message);
            break;
        case IncomingMessage::Kind::Reply:
        case IncomingMessage::Kind::Data:
        case IncomingMessage::Kind::MalformedUnanswered:
            break;
    }
}

void ManikinPersonality::onCommand(const ManikinCommand& command) {
    {
        // The lock must end with this block, since the payload builders called below take the same
        // non-recursive mutex.
        std::lock_guard lock(stateMutex_);
        received_.push_back(command.id);
    }
    switch (command.id) {
        case Id::kDeviceInfo:
            answer(command.id, Id::kDeviceInfoReply, deviceInformation());
            break;
        case Id::kSerialNumber:
            answer(command.id, Id::kSerialNumberReply, serialNumberPayload());
            break;
        case Id::kLifetimeCount:
            answerLifetimeCount(command);
            break;
        case Id::kStoreSerialNumber:
            storeSerialNumber(command);
            break;
        case Id::kReboot:
            // After the handler returns: the port goes away under the line it is reading.
            slot_.loop.post([this] { restart(); });
            break;
        case Id::kUpgradeMode:
            slot_.loop.post([this] { enterUpgradeMode(); });
            break;
        default:
            break;  // commands 0 and 4 and the settings need no answer here
    }
}

// Refusals come from the protocol layer at once; the answer knobs do not reach them.
void ManikinPersonality::refuse(RefusalStatus status, std::span<const std::uint8_t> message) {
    send(encodeStatusReply(status, message));
}

void ManikinPersonality::send(std::span<const std::uint8_t> message) { slot_.port.writer().send(message); }

void ManikinPersonality::answer(int commandId, std::uint8_t replyId, std::vector<std::uint8_t> payload) {
    // Only the answer is suppressed: the command is already recorded, and a serial number it
    // stored stays stored.
    if (knobs_.silent || knobs_.unanswered.count(commandId) != 0) {
        return;
    }
    const auto delay = knobs_.delayFor(commandId);
    if (delay.count() == 0) {
        sendReply(replyId, payload);
        return;
    }
    timers_.remove_if([](const EventLoop::Timer& timer) { return !timer.pending(); });
    // The payload was built when the command arrived, so a late reply reports the values of that
    // moment.
    timers_.push_back(
        slot_.loop.after(delay, [this, replyId, payload = std::move(payload)] { sendReply(replyId, payload); }));
}

void ManikinPersonality::sendReply(std::uint8_t replyId, std::span<const std::uint8_t> payload) {
    if (auto reply = encodeReply(replyId, payload)) {
        send(*reply);
    }
}

std::vector<std::uint8_t> ManikinPersonality::deviceInformation() const {
    std::lock_guard lock(stateMutex_);
    // Payload positions count from 1; the others stay 0.
    std::vector<std::uint8_t> payload(kDeviceInformationSize, 0);
    payload[0] = static_cast<std::uint8_t>(knobs_.model);
    payload[5] = knobs_.version.minor;
    payload[6] = knobs_.version.major;
    payload[9] = static_cast<std::uint8_t>(knobs_.variant);
    payload[11] = knobs_.version.patch;
    std::vector<std::uint8_t> build;
    // The cast keeps the bit pattern of a negative build number: -1 is sent as FF FF FF FF. The
    // four bytes fill payload[12] to payload[15].
    appendLe32(build, static_cast<std::uint32_t>(knobs_.version.build));
    std::copy(build.begin(), build.end(), payload.begin() + 12);
    return payload;
}

std::vector<std::uint8_t> ManikinPersonality::serialNumberPayload() const {
    std::lock_guard lock(stateMutex_);
    std::vector<std::uint8_t> payload(knobs_.serial.begin(), knobs_.serial.end());
    // A shorter serial number is padded with zero bytes: "AB" becomes 41 42 and eight zeros.
    payload.resize(kSerialLength, 0);
    return payload;
}

void ManikinPersonality::answerLifetimeCount(const ManikinCommand& command) {
    // Any form but read ends here without an answer and leaves the counts as they are.
    if (command.readModify != kRead || !command.lifetimeItem) {
        return;
    }
    const std::uint8_t item = *command.lifetimeItem;
    // Choosing between an optional and nullopt yields a temporary copy, which the const reference
    // keeps alive. Items above 1 give nullopt and, like a count set to null, draw no answer.
    const std::optional<std::uint32_t>& count = item == kCompressions   ? knobs_.compressions
                                                : item == kVentilations ? knobs_.ventilations
                                                                        : std::nullopt;
    if (!count) {
        return;
    }
    std::vector<std::uint8_t> payload{item};
    appendLe32(payload, *count);
    answer(command.id, Id::kLifetimeCountReply, std::move(payload));
}

void ManikinPersonality::storeSerialNumber(const ManikinCommand& command) {
    if (!command.serialNumber) {
        return;
    }
    {
        // Released before serialNumberPayload locks the mutex again; still holding it there would
        // deadlock.
        std::lock_guard lock(stateMutex_);
        knobs_.serial = *command.serialNumber;
    }
    if (knobs_.confirmSerialStore) {
        // The confirmation is the ordinary serial number reply, but the answer knobs are looked up
        // under id 18, not 10.
        answer(command.id, Id::kSerialNumberReply, serialNumberPayload());
    }
}

void ManikinPersonality::restart() {
    slot_.port.unplug();
    timers_.remove_if([](const EventLoop::Timer& timer) { return !timer.pending(); });
    timers_.push_back(slot_.loop.after(knobs_.restartTime, [this] { slot_.port.plug(); }));
}

void ManikinPersonality::enterUpgradeMode() {
    // Answers still waiting belong to the application that is now gone.
    timers_.clear();
    slot_.port.unplug();
    if (slot_.enterDfu) {
        slot_.enterDfu();
    }
}

void ManikinPersonality::returnFromUpgrade(std::vector<std::uint8_t> image) {
    // An image without a valid version leaves the old version in place, and the port comes back
    // either way.
    if (auto version = versionOfImage(image)) {
        std::lock_guard lock(stateMutex_);
        knobs_.version = *version;
    }
    slot_.port.plug();
}

std::vector<int> ManikinPersonality::receivedCommands() const {
    std::lock_guard lock(stateMutex_);
    // Returns a copy made under the lock, so the caller can read it while new commands arrive.
    return received_;
}

std::string ManikinPersonality::serialNumber() const {
    std::lock_guard lock(stateMutex_);
    return knobs_.serial;
}

std::string ManikinPersonality::firmwareVersion() const {
    std::lock_guard lock(stateMutex_);
    return knobs_.version.text();
}

}  // namespace bench
