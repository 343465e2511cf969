#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bench/core/event_loop.hpp"
#include "bench/core/line_handler.hpp"
#include "bench/core/manikin_slot.hpp"
#include "bench/manikin/incoming_message.hpp"
#include "bench/manikin/manikin_knobs.hpp"
#include "bench/manikin/status_reply.hpp"

namespace bench {

// The serial personality of a simulated manikin: its application firmware answering the
// manikin protocol on its port, passing CAN proxy messages to the proxy, restarting and
// switching to its boot loader. Runs on the bench's event loop.
class ManikinPersonality final : public Personality, public LineHandler {
public:
    ManikinPersonality(ManikinSlot& slot, ManikinKnobs knobs);
    ~ManikinPersonality() override;

    void onMessage(std::span<const std::uint8_t> message, LineWriter& out) override;

    // What the host sent, for tests: every well-formed command id in arrival order.
    std::vector<int> receivedCommands() const;
    std::string serialNumber() const;
    std::string firmwareVersion() const;

private:
    void onCommand(const ManikinCommand& command);
    void refuse(RefusalStatus status, std::span<const std::uint8_t> message);
    void send(std::span<const std::uint8_t> message);

    void answer(int commandId, std::uint8_t replyId, std::vector<std::uint8_t> payload);
    void sendReply(std::uint8_t replyId, std::span<const std::uint8_t> payload);
    std::vector<std::uint8_t> deviceInformation() const;
    std::vector<std::uint8_t> serialNumberPayload() const;
    void answerLifetimeCount(const ManikinCommand& command);
    void storeSerialNumber(const ManikinCommand& command);
    void restart();
    void enterUpgradeMode();
    void returnFromUpgrade(std::vector<std::uint8_t> image);

    ManikinSlot& slot_;
    ManikinKnobs knobs_;
    std::list<EventLoop::Timer> timers_;
    mutable std::mutex stateMutex_;
    std::vector<int> received_;
};

}  // namespace bench
