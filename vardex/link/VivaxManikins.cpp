#include "vardex/link/VivaxManikins.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "BLS2010Manikin.h"
#include "PortDiscovery.h"
#include "platform/SerialPort.h"
#include "platform/SysfsSerialScan.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;

// Lets the last frame leave before the port closes.
constexpr auto kSettleBeforeClose = 50ms;

std::string noAccessText(const std::string& portPath) {
#ifdef _WIN32
    return portPath +
           ": a manikin is connected here, but the port could not be opened (access denied). Close the program that "
           "holds it, or have an administrator give this user access to the port, and reconnect the manikin.\n";
#else
    return portPath +
           ": a manikin is connected here, but this user may not open the port (permission denied). Install the "
           "udev rules 70-vardex.rules (in /usr/lib/udev/rules.d or <prefix>/lib/udev/rules.d), add the user to the "
           "plugdev group, log in again and reconnect the manikin.\n";
#endif
}

// Opens and configures a port and runs `work` with a controller on it. False when the
// port could not be opened or configured.
bool withManikin(const std::string& portPath, const std::function<void(BLS2010Manikin&)>& work) {
    auto opened = platform::SerialPort::open(portPath);
    if (!opened.port || !opened.port->configure().ok()) {
        return false;
    }
    {
        // The controller is built on the open port, so it lives in an inner block and is gone
        // before `opened` is destroyed.
        BLS2010Manikin manikin(*opened.port);
        work(manikin);
        std::this_thread::sleep_for(kSettleBeforeClose);
    }
    // True says that `work` ran, not that the manikin answered or accepted anything.
    return true;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Streams cannot be copied, so both are used by reference and must outlive this object.
VivaxManikins::VivaxManikins(platform::DeviceRoots roots, std::ostream& trace, std::ostream& errors)
    : roots_(std::move(roots)), trace_(trace), errors_(errors) {}

int VivaxManikins::discoverPorts() {
    candidates_ = findCandidatePorts(platform::scanSerialPorts(roots_), trace_);
    return static_cast<int>(candidates_.size());
}

bool VivaxManikins::identifyManikins() {
    // Each call rebuilds this list from candidates_; calling again without a new discoverPorts
    // retries the same ports.
    manikins_.clear();
    for (const ManikinInfo& candidate : candidates_) {
        auto opened = platform::SerialPort::open(candidate.portPath);
        if (opened.error == platform::PortError::NoAccess && !contains(portsWithoutAccess_, candidate.portPath)) {
            // Every scan of the run meets it again; once is enough for the person.
            portsWithoutAccess_.push_back(candidate.portPath);
            errors_ << noAccessText(candidate.portPath) << std::flush;
        }
        // A port that cannot be opened, for lack of access or another reason, is passed over and
        // the scan goes on.
        if (!opened.port) {
            continue;
        }
        if (!opened.port->configure().ok()) {
            // Unlike a failed open, a failed configuration ends the whole scan. Manikins found
            // before it stay in manikins_.
            return false;
        }
        BLS2010Manikin controller(*opened.port);
        std::optional<ManikinInfo> info = controller.readDeviceInfo();
        if (!info) {
            continue;
        }
        // Ties the answer to its port; the later calls find the manikin again by this path.
        info->portPath = candidate.portPath;
        info->compressionCount = controller.readCompressionCount();
        info->ventilationCount = controller.readVentilationCount();
        info->serialNumber = controller.readSerialNumber();
        manikins_.push_back(std::move(*info));
    }
    return !manikins_.empty();
}

std::optional<ManikinInfo> VivaxManikins::readDeviceInfoOn(const std::string& portPath) const {
    auto opened = platform::SerialPort::open(portPath);
    if (!opened.port || !opened.port->configure().ok()) return std::nullopt;
    BLS2010Manikin controller(*opened.port);
    std::optional<ManikinInfo> info = controller.readDeviceInfo();
    if (info) info->portPath = portPath;
    return info;
}

bool VivaxManikins::rebootManikin(const ManikinInfo& manikin) {
    return withManikin(manikin.portPath, [](BLS2010Manikin& controller) { controller.requestReboot(); });
}

bool VivaxManikins::enterUpgradeMode(const ManikinInfo& manikin) {
    return withManikin(manikin.portPath, [](BLS2010Manikin& controller) {
        controller.sendCommand0();
        controller.requestUpgradeMode();
    });
}

bool VivaxManikins::writeSerialNumber(const ManikinInfo& manikin, const std::string& serialNumber) {
    bool confirmed = false;
    // The result can be ignored: when the port does not open, the lambda never runs and
    // `confirmed` stays false.
    withManikin(manikin.portPath, [&](BLS2010Manikin& controller) {
        controller.sendCommand0();
        confirmed = controller.storeSerialNumber(serialNumber);
        // Command 4 goes out whether or not the number was confirmed.
        controller.sendCommand4();
    });
    return confirmed;
}

}  // namespace vardex
