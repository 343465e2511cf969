#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "bench/can/can_frame.hpp"
#include "bench/can/can_node.hpp"
#include "bench/can/node_config.hpp"
#include "bench/core/event_loop.hpp"

namespace bench {

// The bus inside one manikin: every frame the host puts on it reaches every node, in
// scenario order; what the nodes send goes to the sink.
class CanBus {
public:
    CanBus(EventLoop& loop, const std::vector<NodeConfig>& nodes, CanNode::FrameSink toHost);

    void deliver(const CanFrame& frame);

    std::size_t size() const { return nodes_.size(); }
    CanNode& node(std::size_t index) { return *nodes_.at(index); }
    const CanNode& node(std::size_t index) const { return *nodes_.at(index); }

private:
    std::vector<std::unique_ptr<CanNode>> nodes_;
};

}  // namespace bench
