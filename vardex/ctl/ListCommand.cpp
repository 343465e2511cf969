/*
 * Prints the identified manikins as JSON, one object per line, and closes with a line that holds
 * the number of candidate ports. That number comes from discovery, so it can exceed the number of
 * records: a port without an identified manikin still counts. Arguments are judged before any port
 * is looked for.
 */
#include <nlohmann/json.hpp>

#include "Subcommand.h"
#include "vardex/link/VivaxManikins.h"

namespace vardex::ctl {
namespace {

// Device texts may hold any byte; they are printed with invalid UTF-8 replaced.
std::string jsonLine(const nlohmann::ordered_json& object) {
    // An indent of -1 keeps the object on one line; without the replace handler, dump would throw
    // on invalid UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json toJson(const ManikinInfo& manikin) {
    return {
        {"portPath", manikin.portPath},
        {"variantId", manikin.variantId},
        {"modelName", manikin.modelName},
        {"modelSuffix", manikin.modelSuffix},
        {"firmwareVersion", manikin.firmwareVersion},
        {"serialNumber", manikin.serialNumber},
        {"compressionCount", manikin.compressionCount},
        {"ventilationCount", manikin.ventilationCount},
    };
}

}  // namespace

int runList(const Invocation& invocation) {
    // Both branches return, so the first argument alone decides between help (0) and a usage error
    // (2).
    for (std::string_view argument : invocation.arguments) {
        if (argument == "--help" || argument == "-h") {
            invocation.out << "Usage: vardexctl list\n"
                              "Finds the manikin serial ports, identifies each manikin and prints one JSON\n"
                              "object per identified manikin, then {\"candidatePorts\":N}.\n";
            return 0;
        }
        invocation.err << "vardexctl list: unexpected argument '" << argument << "'\n";
        return 2;
    }
    // Discovery's port-count line goes to the error stream so that the output stays JSON.
    VivaxManikins manikins(platform::deviceRootsFromEnvironment(), invocation.err);
    const int candidates = manikins.discoverPorts();
    manikins.identifyManikins();
    for (const ManikinInfo& manikin : manikins.manikins()) {
        invocation.out << jsonLine(toJson(manikin)) << "\n";
    }
    invocation.out << jsonLine({{"candidatePorts", candidates}}) << "\n" << std::flush;
    return 0;
}

}  // namespace vardex::ctl
