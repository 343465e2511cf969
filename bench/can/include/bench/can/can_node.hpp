/*
 * A simulated node is driven from two sides: receive() filters, logs and dispatches a request
 * whose handler changes state_ and answers through reply(), and timers on the loop finish restarts
 * and erases. Some answers therefore reach the sink only after receive() has returned. The faults
 * are consulted while requests are handled, not fixed at construction.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "bench/can/can_frame.hpp"
#include "bench/can/image_receiver.hpp"
#include "bench/can/node_config.hpp"
#include "bench/can/node_state.hpp"
#include "bench/core/event_loop.hpp"

namespace bench {

// A simulated CAN node: answers the configuration protocol's requests with extended
// frames carrying its extended id, restarts and rejoins, takes firmware downloads.
class CanNode {
public:
    using FrameSink = std::function<void(const CanFrame&)>;

    CanNode(EventLoop& loop, const NodeConfig& config, FrameSink send);
    // Timer callbacks capture this, so a node has to stay at one address while one is pending.
    CanNode(const CanNode&) = delete;
    CanNode& operator=(const CanNode&) = delete;

    void receive(const CanFrame& frame);

    NodeState state() const { return state_; }
    NodeFaults& faults() { return faults_; }

private:
    void logRequest(const CanFrame& frame);
    void dispatch(const CanFrame& request);
    void onDiscovery(const CanFrame& request, NodeMode answeringMode);
    void onConfigMemory(const CanFrame& request);
    void onGetUniqueId();
    void onSetUniqueId(const CanFrame& request);
    void onGetVersion(const CanFrame& request);
    void onSetNodeId(const CanFrame& request);
    void onUpdateStart(const CanFrame& request);
    void onUpdateData(const CanFrame& request);
    void onUpdateFinish(const CanFrame& request);
    void onInvalidate(std::uint8_t command);
    void onEnterBootloader(std::uint8_t command);
    void onEnterApplication(std::uint8_t command);
    void onLightLed(const CanFrame& request);

    bool addressedTo(std::uint8_t node) const;
    bool listensFor(const CanFrame& request) const;
    void reply(std::initializer_list<std::uint8_t> bytes);
    void replyUniqueId(std::uint8_t command);
    void replyWindow(std::uint8_t command, bool accepted, std::uint16_t window);
    void restartInto(NodeMode mode);
    void comeBack(NodeMode mode);
    std::uint8_t configuredNodeId() const;

    EventLoop& loop_;
    FrameSink send_;
    NodeState state_;
    NodeFaults faults_;
    std::uint16_t window_;
    std::uint32_t restartMs_;
    std::uint32_t eraseMs_;
    // Engaged from an accepted download start until its finish, a refusal or a restart; data
    // arriving while it is empty is refused.
    std::optional<ImageReceiver> download_;
    // Shared by restart and erase, which both take the node offline first, so no later request can
    // start a second wait.
    EventLoop::Timer busy_;
};

}  // namespace bench
