#pragma once

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DeviceRoots.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

// The manikins on this computer's serial ports: finds candidate ports, identifies the
// manikins on them and runs the operations that change a manikin's state. Every
// operation opens its port, works and closes it again.
class VivaxManikins {
public:
    // `trace` receives the port-count line of discovery; `errors` what a person must fix.
    explicit VivaxManikins(platform::DeviceRoots roots = platform::deviceRootsFromEnvironment(),
                           std::ostream& trace = std::cout, std::ostream& errors = std::cerr);
    virtual ~VivaxManikins() = default;

    // Refills the candidate port list; returns its size.
    int discoverPorts();
    // Refills the manikin list from the candidates; true when it holds at least one.
    bool identifyManikins();

    const std::vector<ManikinInfo>& candidatePorts() const { return candidates_; }
    // Candidate ports this user may not open, each told once on `errors`.
    const std::vector<std::string>& portsWithoutAccess() const { return portsWithoutAccess_; }
    std::vector<ManikinInfo>& manikins() { return manikins_; }
    const std::vector<ManikinInfo>& manikins() const { return manikins_; }

    // Each is true when the port could be opened and configured.
    bool rebootManikin(const ManikinInfo& manikin);
    bool enterUpgradeMode(const ManikinInfo& manikin);
    // True when the manikin confirmed the new serial number.
    bool writeSerialNumber(const ManikinInfo& manikin, const std::string& serialNumber);
    // What the manikin on `portPath` tells of itself (model, variant, firmware version), for a
    // look at one manikin that leaves the lists alone; nothing while none answers there.
    std::optional<ManikinInfo> readDeviceInfoOn(const std::string& portPath) const;

private:
    platform::DeviceRoots roots_;
    std::ostream& trace_;
    std::ostream& errors_;
    std::vector<ManikinInfo> candidates_;
    std::vector<ManikinInfo> manikins_;
    std::vector<std::string> portsWithoutAccess_;
};

}  // namespace vardex
