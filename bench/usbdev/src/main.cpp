// vardex-usbdev: the bench of a scenario with its USB bus shown as the kernel shows real
// devices (a umockdev testbed), so that programs reach its boot loaders through libusb.
// Run it under umockdev's preload; it prints the roots and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"
#include "bench/compose/program_support.hpp"
#include "bench/usbdev/usb_emulation.hpp"

namespace {

constexpr const char* kUsage = "usage: umockdev-wrapper vardex-usbdev SCENARIO.json [--root DIR] [--remove-lag-ms N]\n";

struct Arguments {
    std::string scenario;
    std::optional<std::filesystem::path> root;
    bench::UsbEmulationOptions options;
};

std::optional<uint32_t> milliseconds(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text));
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--root" && i + 1 < argc) {
            arguments.root = argv[++i];
        } else if (argument == "--remove-lag-ms" && i + 1 < argc) {
            const auto lag = milliseconds(argv[++i]);
            if (!lag) return std::nullopt;
            arguments.options.removeLagMs = *lag;
        } else if (!argument.empty() && argument[0] != '-' && arguments.scenario.empty()) {
            arguments.scenario = argument;
        } else {
            return std::nullopt;
        }
    }
    if (arguments.scenario.empty()) return std::nullopt;
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    auto scenario = bench::readScenarioFile(arguments->scenario);
    if (!scenario) {
        std::cerr << "vardex-usbdev: " << scenario.error().message << '\n';
        return 1;
    }
    // The signals are taken below, never by the bench's or the emulation's threads.
    const sigset_t stopSignals = bench::blockStopSignals();

    auto bench = bench::Bench::start(*scenario, arguments->root);
    if (!bench) {
        std::cerr << "vardex-usbdev: " << bench.error().message << '\n';
        return 1;
    }
    auto usb = bench::UsbEmulation::start((*bench)->root().usbBus(), arguments->options);
    if (!usb) {
        std::cerr << "vardex-usbdev: " << usb.error().message << '\n';
        return 1;
    }
    // Programs reach the boot loaders through libusb: the bus variable stays unset for them.
    for (const auto& [name, value] : (*bench)->environment()) {
        if (name != "VARDEX_USB_BUS") std::cout << name << '=' << value << '\n';
    }
    std::cout << "UMOCKDEV_DIR=" << (*usb)->root().string() << '\n';
    for (std::size_t k = 0; k < (*bench)->manikinCount(); ++k) std::cout << (*bench)->portPath(k).string() << '\n';
    std::cout << "ready" << std::endl;

    bench::waitForStopSignal(stopSignals);
    const bench::UsbEmulationCounters counted = (*usb)->counters();
    std::cerr << "vardex-usbdev: " << counted.requests << " control requests, " << counted.emptyReaps
              << " reaps that found nothing\n";
    usb->reset();
    (*bench)->stop();
    return 0;
}
