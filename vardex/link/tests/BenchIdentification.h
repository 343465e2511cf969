/*
 * Gives identification tests a short way to describe simulated manikins, run discovery and
 * identification against them, and state the records they expect. A test builds its bench from
 * manikinEntry values, passes it to identify and compares the returned list with record values.
 */
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "SimulatedManikins.h"
#include "vardex/link/VivaxManikins.h"

// Helpers of the identification tests that run against simulated manikins.
namespace vardex::testing {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline json manikinEntry(json knobs, json usb = {{"vendor", "1a3a"}, {"product", "0008"}}) {
    return {{"usb", std::move(usb)}, {"manikin", std::move(knobs)}};
}

inline ManikinInfo record(const std::string& port, int variantId, const std::string& model, const std::string& suffix,
                          const std::string& version, const std::string& serial, int compressions, int ventilations) {
    // canUpdateNeeded keeps its default of false, and since ManikinInfo compares all its fields, a
    // record with it set will not match.
    ManikinInfo info;
    info.portPath = port;
    info.variantId = variantId;
    info.modelName = model;
    info.modelSuffix = suffix;
    info.firmwareVersion = version;
    info.serialNumber = serial;
    info.compressionCount = compressions;
    info.ventilationCount = ventilations;
    return info;
}

struct Identified {
    int candidates;
    bool any;
    std::vector<ManikinInfo> manikins;
    Clock::duration took;
};

inline Identified identify(SimulatedManikins& bench) {
    std::ostringstream trace;
    VivaxManikins manikins(bench.roots(), trace);
    const auto start = Clock::now();
    Identified result;
    result.candidates = manikins.discoverPorts();
    // Works on the candidates that discoverPorts has just collected, so the order of the two calls
    // matters.
    result.any = manikins.identifyManikins();
    result.took = Clock::now() - start;
    // Copied, because the VivaxManikins object ends with this function.
    result.manikins = manikins.manikins();
    return result;
}

// These repeat the names in Classification.h, so a change there has to be made here too.
inline constexpr const char* kAdultLegacy = "Vivax Adult Trax (legacy)";
inline constexpr const char* kBabyLegacy = "Vivax Baby Trax (legacy)";
inline constexpr const char* kCurrent = "Vivax Adult/Junior/Baby Trax";
inline constexpr const char* kNotCompatible = "Not compatible";

}  // namespace vardex::testing
