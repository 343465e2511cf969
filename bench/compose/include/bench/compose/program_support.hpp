#pragma once
// What the bench's programs share: reading the scenario file, and the signals they run until.
#include <signal.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "bench/core/result.hpp"

namespace bench {

// The scenario in a JSON file; the failure says which file and why.
Result<nlohmann::json> readScenarioFile(const std::filesystem::path& file);

// SIGINT and SIGTERM, blocked in this thread and every thread it starts afterwards, so
// that only `waitForStopSignal` takes them.
sigset_t blockStopSignals();
void waitForStopSignal(const sigset_t& signals);

}  // namespace bench
