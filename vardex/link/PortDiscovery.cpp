/*
 * Filters a serial scan down to the ports whose USB ids belong to a manikin and returns one record
 * for each, holding just the port path.
 */
#include "PortDiscovery.h"

#include <algorithm>
#include <cctype>

#include "UsbIdTable.h"

namespace vardex {
namespace {

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values, so a plain char has to pass through unsigned
    // char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

}  // namespace

std::vector<ManikinInfo> findCandidatePorts(const platform::SerialScan& scan, std::ostream& trace) {
    std::vector<ManikinInfo> candidates;
    if (!scan.ports.empty()) {
        // This counts the whole scan before filtering: three ports with one manikin among them
        // print 3.
        trace << "\nNumber of values: " << scan.ports.size() << "\n" << std::flush;
    }
    for (const platform::SerialPortEntry& port : scan.ports) {
        if (!port.usbSerialDriver || port.instancePath.empty()) {
            continue;
        }
        if (matchesManikinUsbIds(lowerCase(port.instancePath))) {
            ManikinInfo candidate;
            candidate.portPath = port.portPath;
            candidates.push_back(std::move(candidate));
        }
    }
    return candidates;
}

}  // namespace vardex
