#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/can/can_frame.hpp"
#include "bench/can/node_config.hpp"

namespace bench {

// What a test may inspect of a node at one moment.
struct NodeState {
    std::uint8_t nodeId = 0;  // the id the node answers to now
    std::uint32_t extendedId = 0;
    std::uint64_t uniqueId = 0;
    NodeMode mode = NodeMode::Application;
    bool online = true;  // false while restarting or erasing
    bool applicationValid = true;
    ConfigMemory config;
    std::map<std::uint8_t, std::string> versions;
    std::map<std::uint8_t, std::vector<std::uint8_t>> images;  // finished downloads by module
    std::uint32_t restarts = 0;
    std::uint32_t ledFlashes = 0;
    std::vector<CanFrame> requests;  // frames addressed to the node while it listened
                                     // (the most recent 131072 or fewer)
};

}  // namespace bench
