#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "bench/can/node_config.hpp"
#include "bench/core/result.hpp"
#include "bench/core/usb_identity.hpp"

namespace bench {

// One entry of a scenario's "manikins" list, as far as the bench itself reads it; the
// personalities read their own objects ("manikin", "dfu") from the entry.
struct ManikinScenario {
    UsbIdentity usb;
    bool occupied = false;
    bool startInDfu = false;
    std::vector<NodeConfig> nodes;
    nlohmann::json entry;
};

Result<std::vector<ManikinScenario>> parseScenario(const nlohmann::json& scenario);

}  // namespace bench
