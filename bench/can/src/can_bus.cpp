/*
 * Builds one heap-allocated node per configuration, so node addresses stay fixed, and leaves the
 * filtering of delivered frames to the nodes.
 */
#include "bench/can/can_bus.hpp"

namespace bench {

CanBus::CanBus(EventLoop& loop, const std::vector<NodeConfig>& nodes, CanNode::FrameSink toHost) {
    nodes_.reserve(nodes.size());
    for (const NodeConfig& config : nodes) {
        nodes_.push_back(std::make_unique<CanNode>(loop, config, toHost));
    }
}

void CanBus::deliver(const CanFrame& frame) {
    for (auto& node : nodes_) {
        node->receive(frame);
    }
}

}  // namespace bench
