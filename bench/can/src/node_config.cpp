/*
 * Turns scenario JSON into node configurations. The list parser hands each array element to
 * parseNodeConfig(), which checks the key names, requires extendedId and reads the other keys over
 * the defaults of NodeConfig. Helpers fill parts of the configuration in place, and the first
 * error ends the parse, so a partly filled configuration is never returned.
 */
#include "bench/can/node_config.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "bench/can/can_frame.hpp"
#include "bench/can/firmware_version.hpp"
#include "bench/core/scenario_keys.hpp"
#include "bench/core/scenario_number.hpp"

namespace bench {
namespace {

using nlohmann::json;

// Only JSON booleans pass; 1 or "true" is an error.
Result<bool> flag(const json& value, const std::string& name) {
    if (!value.is_boolean()) {
        return fail(name + ": expected true or false");
    }
    return value.get<bool>();
}

// The caller must choose a max that fits T, since the cast does not check: 0xFFFF goes with a
// 16-bit target.
template <class T>
Result<T> bounded(const json& value, std::uint64_t max, const std::string& name) {
    auto number = parseScenarioNumber(value, max, name);
    if (!number) {
        return number.error();
    }
    return static_cast<T>(*number);
}

// Leaves target as it is when the key is absent.
template <class T>
Status readOptional(const json& object, const char* name, std::uint64_t max, T& target) {
    // The lookup below needs the key to exist, because indexing a const JSON object with an absent
    // key is undefined.
    if (!object.contains(name)) {
        return success();
    }
    auto value = bounded<T>(object[name], max, name);
    if (!value) {
        return value.error();
    }
    target = *value;
    return success();
}

Status parseFaults(const json& faults, NodeFaults& out) {
    if (!faults.is_object()) {
        return fail("faults: expected an object");
    }
    if (auto known =
            onlyKnownKeys(faults,
                          {"silent", "refuseBootloader", "refuseApplication", "refuseDownload", "shortStartAck",
                           "refuseDataAfter", "silentFinish", "silentAfterBytes", "flood", "slowRejoin"},
                          "faults");
        !known) {
        return known;
    }
    // A new flag needs an entry here and in the list of known keys above, or its key is rejected.
    const std::pair<const char*, bool*> flags[] = {
        {"silent", &out.silent},
        {"refuseBootloader", &out.refuseBootloader},
        {"refuseApplication", &out.refuseApplication},
        {"refuseDownload", &out.refuseDownload},
        {"shortStartAck", &out.shortStartAck},
        {"silentFinish", &out.silentFinish},
    };
    for (const auto& [name, target] : flags) {
        if (faults.contains(name)) {
            auto value = flag(faults[name], std::string("faults.") + name);
            if (!value) {
                return value.error();
            }
            *target = *value;
        }
    }
    if (faults.contains("refuseDataAfter")) {
        auto bytes = bounded<std::uint32_t>(faults["refuseDataAfter"], 0xFFFFFFFF, "faults.refuseDataAfter");
        if (!bytes) {
            return bytes.error();
        }
        out.refuseDataAfter = *bytes;
    }
    if (faults.contains("silentAfterBytes")) {
        auto bytes = bounded<std::uint32_t>(faults["silentAfterBytes"], 0xFFFFFFFF, "faults.silentAfterBytes");
        if (!bytes) {
            return bytes.error();
        }
        out.silentAfterBytes = *bytes;
    }
    // Counts copies beyond the normal one, so the limit of 10000 allows 10001 frames per reply.
    if (faults.contains("flood")) {
        auto copies = bounded<std::uint32_t>(faults["flood"], 10000, "faults.flood");
        if (!copies) {
            return copies.error();
        }
        out.flood = *copies;
    }
    if (faults.contains("slowRejoin")) {
        auto ms = bounded<std::uint32_t>(faults["slowRejoin"], 3'600'000, "faults.slowRejoin");
        if (!ms) {
            return ms.error();
        }
        // Without the key the optional stays empty and restartMs applies; a 0 given here is a real
        // setting and means no delay.
        out.slowRejoinMs = *ms;
    }
    return success();
}

Status parseConfigMemory(const json& config, ConfigMemory& out) {
    if (!config.is_object()) {
        return fail("config: expected an object of parameter: value");
    }
    for (const auto& [key, value] : config.items()) {
        // JSON object keys are text, so the parameter number has to be parsed from it.
        auto parameter = parseNumberText(key);
        // The limit guards the cast to a byte below, where 263 would otherwise land on parameter
        // 7, the node id.
        if (!parameter || *parameter > 255) {
            return fail("config: parameter \"" + key + "\" is not a number from 0 to 255");
        }
        auto number = parseScenarioNumber(value, 0xFFFFFFFF, "config." + key);
        if (!number) {
            return number.error();
        }
        const auto stored = static_cast<std::uint32_t>(*number);
        // The width follows from the value: 65535 is stored with two bytes, 70000 with four. A
        // small value therefore cannot be given a width of four in a scenario.
        out[static_cast<std::uint8_t>(*parameter)] =
            ConfigValue{stored, static_cast<std::uint8_t>(stored > 0xFFFF ? 4 : 2)};
    }
    return success();
}

Status parseVersions(const json& versions, std::map<std::uint8_t, std::string>& out) {
    if (!versions.is_object()) {
        return fail("versions: expected an object of load module: version text");
    }
    for (const auto& [key, value] : versions.items()) {
        auto module = parseNumberText(key);
        if (!module || *module > 255) {
            return fail("versions: load module \"" + key + "\" is not a number from 0 to 255");
        }
        // The type test has to come first, because get_ref throws on a value that is not a string.
        // The size counts bytes, so non-ASCII characters use up more than one of the 24. A zero
        // byte is refused since it would read as the end of the text.
        if (!value.is_string() || value.get_ref<const std::string&>().size() > kVersionTextSize ||
            value.get_ref<const std::string&>().find('\0') != std::string::npos) {
            return fail("versions." + key + ": expected a text of at most 24 characters");
        }
        out[static_cast<std::uint8_t>(*module)] = value.get<std::string>();
    }
    return success();
}

Result<NodeMode> parseMode(const json& mode) {
    // Comparing JSON of another type with a text is simply unequal, so a number ends in the error
    // below instead of an exception.
    if (mode == "application") {
        return NodeMode::Application;
    }
    if (mode == "boot") {
        return NodeMode::BootLoader;
    }
    return fail("mode: expected \"application\" or \"boot\"");
}

}  // namespace

Result<NodeConfig> parseNodeConfig(const json& node) {
    if (!node.is_object()) {
        return fail("node: expected an object");
    }
    if (auto known = onlyKnownKeys(node,
                                   {"nodeId", "extendedId", "uniqueId", "mode", "config", "versions", "window",
                                    "restartMs", "eraseMs", "faults"},
                                   "node");
        !known) {
        return known.error();
    }
    if (!node.contains("extendedId")) {
        return fail("node: extendedId is missing");
    }
    NodeConfig config;
    // Limited to the 29 bits of an extended identifier.
    auto extendedId = bounded<std::uint32_t>(node["extendedId"], kExtendedIdMask, "extendedId");
    if (!extendedId) {
        return extendedId.error();
    }
    config.extendedId = *extendedId;
    if (node.contains("uniqueId")) {
        // Limited to 48 bits, the six bytes a unique id takes in an answer.
        auto uniqueId = bounded<std::uint64_t>(node["uniqueId"], 0xFFFFFFFFFFFFull, "uniqueId");
        if (!uniqueId) {
            return uniqueId.error();
        }
        config.uniqueId = *uniqueId;
    }
    if (node.contains("mode")) {
        auto mode = parseMode(node["mode"]);
        if (!mode) {
            return mode.error();
        }
        config.mode = *mode;
    }
    if (node.contains("config")) {
        if (auto parsed = parseConfigMemory(node["config"], config.config); !parsed) {
            return parsed.error();
        }
    }
    if (node.contains("nodeId")) {
        auto nodeId = bounded<std::uint8_t>(node["nodeId"], 255, "nodeId");
        if (!nodeId) {
            return nodeId.error();
        }
        // An id of 0 stands for no id assigned, and 128 addresses every node.
        if (*nodeId == 0 || *nodeId == 128) {
            return fail("nodeId: 0 and 128 are not node ids");
        }
        // Written after the config object was read, so nodeId wins: a nodeId of 3 beside a config
        // entry "7": 5 gives node 3.
        config.config[kNodeIdParameter] = ConfigValue{*nodeId, 2};
    }
    if (node.contains("versions")) {
        if (auto parsed = parseVersions(node["versions"], config.versions); !parsed) {
            return parsed.error();
        }
    }
    // All three reads run, in this order, before the loop looks at the first result; with several
    // bad values the earliest one listed is reported.
    for (Status read : {readOptional(node, "window", 0xFFFF, config.window),
                        readOptional(node, "restartMs", 3'600'000, config.restartMs),
                        readOptional(node, "eraseMs", 3'600'000, config.eraseMs)}) {
        if (!read) {
            return read.error();
        }
    }
    if (node.contains("faults")) {
        if (auto parsed = parseFaults(node["faults"], config.faults); !parsed) {
            return parsed.error();
        }
    }
    return config;
}

Result<std::vector<NodeConfig>> parseNodeList(const json& nodes) {
    std::vector<NodeConfig> list;
    // A JSON null counts as a list without nodes, not as an error.
    if (nodes.is_null()) {
        return list;
    }
    if (!nodes.is_array()) {
        return fail("nodes: expected an array");
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto node = parseNodeConfig(nodes[i]);
        if (!node) {
            // One bad node fails the whole list. The index counts from zero, so a bad mode in the
            // second node is reported as "nodes[1]: mode: ...".
            return fail("nodes[" + std::to_string(i) + "]: " + node.error().message);
        }
        list.push_back(std::move(*node));
    }
    return list;
}

}  // namespace bench
