#pragma once
// The scenarios the tests hand to the bench: which manikins are connected, in which state,
// with which CAN nodes and which faults of their boot loaders.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"

namespace vardex::testing {

using Json = nlohmann::json;

// A manikin of a legacy family on its USB serial port.
Json legacyManikin(int model, int variant, const std::string& serial, const std::string& version);
// Model 16, variant 40.
Json legacyAdult(const std::string& serial, const std::string& version);
// Model 17, variant 41.
Json legacyBaby(const std::string& serial, const std::string& version);

// CAN node 2 running application 42 (library 7) at `applicationVersion`, its library at
// 1.0.0, answering within 120 ms.
Json canNode(const std::string& applicationVersion);

// A current-generation manikin (model 18, variant 43) with the one node `node`.
Json currentGeneration(const std::string& serial, const std::string& version, const Json& node);

// The manikin with its boot loader set up so (poll times, faults); see the bench's "dfu".
Json withBootLoader(Json manikin, const Json& dfu);
// The manikin as its boot loader's faults only.
Json withBootLoaderFaults(Json manikin, const Json& faults);
// The manikin waiting in its boot loader when the bench starts.
Json inBootLoader(Json manikin);
// A port whose manikin another program holds.
Json occupied(Json manikin);

// A bench with these manikins (a JSON array); nothing, and a failure of the test, when it
// does not start.
std::unique_ptr<bench::Bench> startBench(const Json& manikins, const bench::BenchOptions& options = {});

}  // namespace vardex::testing
