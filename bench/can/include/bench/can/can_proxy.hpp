#pragma once

#include <cstddef>
#include <vector>

#include "bench/can/can_bus.hpp"
#include "bench/can/node_config.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/line_handler.hpp"

namespace bench {

// The CAN-to-serial proxy of a manikin: turns kind 0x82 messages into frames on its bus
// and every frame a node sends into a kind 0x86 message. Nodes may answer late (after a
// restart), so replies go through the writer the proxy was built with; every other kind
// of message is ignored.
class CanProxy : public LineHandler {
public:
    CanProxy(EventLoop& loop, LineWriter& toHost, const std::vector<NodeConfig>& nodes);

    void onMessage(std::span<const std::uint8_t> message, LineWriter& out) override;

    CanBus& bus() { return bus_; }
    std::size_t ignoredMessages() const { return ignored_; }

private:
    LineWriter& toHost_;
    CanBus bus_;
    std::size_t ignored_ = 0;
};

}  // namespace bench
