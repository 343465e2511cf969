// vardex-bench: brings the simulated manikins of a scenario up, says where they are and
// runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"
#include "bench/compose/program_support.hpp"

namespace {

constexpr const char* kUsage = "usage: vardex-bench SCENARIO.json [--root DIR] [--usb-tcp [--windows-names]]\n";

struct Arguments {
    std::filesystem::path scenario;
    std::optional<std::filesystem::path> root;
    bench::BenchOptions options;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    bool haveScenario = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--root" && i + 1 < argc) {
            arguments.root = argv[++i];
        } else if (argument.rfind("--root=", 0) == 0 && argument.size() > 7) {
            arguments.root = argument.substr(7);
        } else if (argument == "--usb-tcp") {
            arguments.options.usbOverTcp = true;
        } else if (argument == "--windows-names") {
            arguments.options.windowsDeviceNames = true;
        } else if (!argument.empty() && argument[0] != '-' && !haveScenario) {
            arguments.scenario = argument;
            haveScenario = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveScenario || (arguments.options.windowsDeviceNames && !arguments.options.usbOverTcp)) {
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away must not take the simulated manikins with it.
    ::signal(SIGPIPE, SIG_IGN);
    auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    auto scenario = bench::readScenarioFile(arguments->scenario);
    if (!scenario) {
        std::cerr << "vardex-bench: " << scenario.error().message << '\n';
        return 1;
    }

    // The signals are taken by sigwait below, never by the bench's threads.
    const sigset_t stopSignals = bench::blockStopSignals();

    auto bench = bench::Bench::start(*scenario, arguments->root, arguments->options);
    if (!bench) {
        std::cerr << "vardex-bench: " << bench.error().message << '\n';
        return 1;
    }
    for (const auto& [name, value] : (*bench)->environment()) {
        std::cout << name << '=' << value << '\n';
    }
    for (std::size_t k = 0; k < (*bench)->manikinCount(); ++k) {
        std::cout << (*bench)->portPath(k).string() << '\n';
    }
    std::cout << "ready" << std::endl;

    bench::waitForStopSignal(stopSignals);
    (*bench)->stop();
    return 0;
}
