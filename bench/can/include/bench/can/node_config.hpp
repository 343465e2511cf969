#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bench/core/result.hpp"

namespace bench {

enum class NodeMode { BootLoader, Application };

// One configuration-memory parameter and the width it is stored with (2 or 4 bytes).
struct ConfigValue {
    std::uint32_t value = 0;
    std::uint8_t size = 2;
    friend bool operator==(const ConfigValue&, const ConfigValue&) = default;
};

using ConfigMemory = std::map<std::uint8_t, ConfigValue>;

// Ways a node can misbehave, for tests of the host's error paths.
struct NodeFaults {
    bool silent = false;                            // hears everything, answers nothing
    bool refuseBootloader = false;                  // enter boot loader answered negatively
    bool refuseApplication = false;                 // enter application answered negatively
    bool refuseDownload = false;                    // download start answered negatively
    bool shortStartAck = false;                     // download start acknowledged with length 4
    std::optional<std::uint32_t> refuseDataAfter;   // first data acknowledgement at or after
                                                    // this many bytes is negative
    bool silentFinish = false;                      // no answer to the download finish
    std::optional<std::uint32_t> silentAfterBytes;  // the first download to reach this many
                                                    // bytes turns the node silent (once)
    std::uint32_t flood = 0;                        // extra copies of every reply
    std::optional<std::uint32_t> slowRejoinMs;      // restart time instead of restartMs
};

// A simulated node as a scenario describes it.
struct NodeConfig {
    std::uint32_t extendedId = 0;
    std::uint64_t uniqueId = 0;  // 48 bits
    NodeMode mode = NodeMode::Application;
    ConfigMemory config;  // parameter 7 holds the node id
    std::map<std::uint8_t, std::string> versions;
    std::uint16_t window = 240;
    std::uint32_t restartMs = 20;
    std::uint32_t eraseMs = 50;
    NodeFaults faults;
};

// Configuration parameter that holds the node id.
inline constexpr std::uint8_t kNodeIdParameter = 7;

Result<NodeConfig> parseNodeConfig(const nlohmann::json& node);
Result<std::vector<NodeConfig>> parseNodeList(const nlohmann::json& nodes);

}  // namespace bench
