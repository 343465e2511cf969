/*
 * Builds the JSON scenario for a bench from small pieces and starts the bench with it. The base
 * functions describe one manikin each, and the wrappers take such a description by value, set one
 * key and return it, so they can be nested in any order. startBench puts the finished list under
 * "manikins" and turns a failed start into a recorded test failure.
 */
#include "vardex/testing/BenchScenario.h"

#include <gtest/gtest.h>

namespace vardex::testing {

Json legacyManikin(int model, int variant, const std::string& serial, const std::string& version) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"manikin", {{"model", model}, {"variant", variant}, {"version", version}, {"serial", serial}}}};
}

Json legacyAdult(const std::string& serial, const std::string& version) {
    return legacyManikin(16, 40, serial, version);
}

Json legacyBaby(const std::string& serial, const std::string& version) {
    return legacyManikin(17, 41, serial, version);
}

Json canNode(const std::string& applicationVersion) {
    return {
        {"nodeId", 2},   {"extendedId", "0x1234"},          {"uniqueId", "0x0000AABBCCDD"},
        {"window", 120}, {"config", {{"4", 42}, {"8", 7}}}, {"versions", {{"2", applicationVersion}, {"3", "1.0.0"}}}};
}

Json currentGeneration(const std::string& serial, const std::string& version, const Json& node) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}},
            {"manikin", {{"model", 18}, {"variant", 43}, {"version", version}, {"serial", serial}}},
            {"nodes", Json::array({node})}};
}

Json withBootLoader(Json manikin, const Json& dfu) {
    // Replaces the whole "dfu" entry, so of two nested boot-loader wrappers only the outer one's
    // settings remain.
    manikin["dfu"] = dfu;
    return manikin;
}

Json withBootLoaderFaults(Json manikin, const Json& faults) {
    return withBootLoader(std::move(manikin), {{"faults", faults}});
}

Json inBootLoader(Json manikin) {
    manikin["startIn"] = "dfu";
    return manikin;
}

Json occupied(Json manikin) {
    manikin["occupied"] = true;
    return manikin;
}

std::unique_ptr<bench::Bench> startBench(const Json& manikins, const bench::BenchOptions& options) {
    auto started = bench::Bench::start(Json{{"manikins", manikins}}, std::nullopt, options);
    if (!started) {
        // ADD_FAILURE does not stop the test, so the caller has to check for the null pointer
        // before using the bench.
        ADD_FAILURE() << "the bench did not start: " << started.error().message;
        return nullptr;
    }
    return std::move(*started);
}

}  // namespace vardex::testing
