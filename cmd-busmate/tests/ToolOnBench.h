// A bench with CAN nodes behind one manikin line, and the tool run against it from a
// working directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RunTool.h"
#include "bench/compose/bench.hpp"

// The port and bus locks are shared by every program on the machine, tests of other folders
// included: a run that had to wait for them says so on standard error. That line, and only
// that exact line, is no part of what a test compares.
inline ToolRun withoutLockWaits(ToolRun run) {
    for (const char* line :
         {"cmd-busmate: waiting for the serial port lock (/configserial), held by another running "
          "program\n",
          "cmd-busmate: waiting for the CAN bus lock (/configcan), held by another running program\n"}) {
        for (auto at = run.err.find(line); at != std::string::npos; at = run.err.find(line))
            run.err.erase(at, std::char_traits<char>::length(line));
    }
    return run;
}

class ToolOnBench : public ::testing::Test {
protected:
    void startBench(const nlohmann::json& nodes) {
        auto started = bench::Bench::start({{"manikins", {{{"nodes", nodes}}}}});
        ASSERT_TRUE(started.ok()) << started.error().message;
        bench_ = std::move(started.value());
        workDir_ = bench_->root().path() / "work";
        std::filesystem::create_directories(workDir_);
    }

    // Runs cmd-busmate with the arguments and the bench's port.
    ToolRun tool(std::vector<std::string> arguments) {
        arguments.push_back("--port=" + bench_->portPath(0).string());
        return withoutLockWaits(runTool(CMD_BUSMATE_PATH, arguments, workDir_.string()));
    }
    ToolRun toolWithoutPort(const std::vector<std::string>& arguments) {
        return withoutLockWaits(runTool(CMD_BUSMATE_PATH, arguments, workDir_.string()));
    }

    bench::NodeState node(std::size_t index) { return *bench_->node(0, index); }

    std::unique_ptr<bench::Bench> bench_;
    std::filesystem::path workDir_;
};

// Two nodes in their applications: node 2 (0x1234) and node 3 (0x1235).
inline nlohmann::json twoNodes() {
    return nlohmann::json::parse(R"([
      { "nodeId": 2, "extendedId": "0x1234", "uniqueId": "0xAABBCCDD", "mode": "application",
        "config": { "4": 42, "8": 7, "10": 2365, "128": 1, "130": 2 },
        "versions": { "2": "1.2.3", "3": "0.9" }, "window": 12 },
      { "nodeId": 3, "extendedId": "0x1235", "uniqueId": "0xAABBCCDE", "mode": "application",
        "config": { "4": 43 }, "versions": { "2": "2.0" } }
    ])");
}
