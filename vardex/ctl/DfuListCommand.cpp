/*
 * Prints each DFU device that discovery finds as one JSON object per line on standard output, and
 * keeps usage errors and access problems on standard error, so the output stays parseable. One
 * DeviceDiscovery is refreshed once and then walked by index; describe opens each device for its
 * DFU version and selects it in the discovery to read its targets. An empty list still ends with
 * status 0.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Subcommand.h"
#include "dfu/dfu_device.h"
#include "vardex/mainboard/AccessAdvice.h"
#include "vardex/mainboard/DeviceDiscovery.h"

namespace vardex::ctl {
namespace {

// Indent -1 keeps the object on one line. The replace handler substitutes bytes that are not valid
// UTF-8, for instance in a device's own strings, where the default handler would throw and end the
// list.
std::string jsonLine(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Six characters and the terminator fit the buffer: 0x011A gives "0x011A".
std::string versionText(uint16_t version) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", version);
    return text;
}

nlohmann::ordered_json targetsOf(const TargetList& targets) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TargetRow& row : targets.rows()) {
        list.push_back({{"targetId", row.targetId},
                        {"name", row.name},
                        {"availableSectors", row.sectorCount},
                        {"sectors", row.sectorText}});
    }
    return list;
}

nlohmann::ordered_json describe(dfu::UsbBus& bus, DeviceDiscovery& discovery, int index) {
    const DeviceEntry& entry = discovery.devices()[static_cast<size_t>(index)];
    nlohmann::ordered_json object{{"description", entry.description}, {"path", entry.path}};
    dfu::Result<dfu::DfuDevice> device = dfu::DfuDevice::open(bus, entry.path);
    // A device that fails to open passes its code on here, so dfuVersion becomes null and the
    // device still gets its line.
    const dfu::Result<dfu::DfuFunctionalDescriptor> functional =
        device.ok() ? device->dfuDescriptor() : dfu::Result<dfu::DfuFunctionalDescriptor>(device.code());
    object["dfuVersion"] = functional.ok() ? nlohmann::ordered_json(versionText(functional->dfuVersion())) : nullptr;
    object["dfuMode"] = isDfuModePath(entry.path);
    // targets() takes no index and speaks for the selected device, so the selection has to come
    // first.
    discovery.select(index);
    object["targets"] = targetsOf(discovery.targets());
    return object;
}

}  // namespace

int runDfuList(const Invocation& invocation) {
    // The first argument decides: help ends with 0 and anything else with 2, so a second one is
    // not looked at.
    for (std::string_view argument : invocation.arguments) {
        if (argument == "--help" || argument == "-h") {
            invocation.out << "Usage: vardexctl dfu-list\n"
                              "Prints one JSON object per USB DFU device: description, interface path, DFU\n"
                              "version, whether it is in DFU mode, and its targets with their sectors.\n"
                              "Uses the virtual USB bus in $VARDEX_USB_BUS when that is set. A device this\n"
                              "user may not open is not listed; standard error names it and the rights it needs.\n";
            return 0;
        }
        invocation.err << "vardexctl dfu-list: unexpected argument '" << argument << "'\n";
        return 2;
    }
    const std::unique_ptr<dfu::UsbBus> bus = dfu::openSystemBus();
    if (!bus) {
        invocation.err << "vardexctl dfu-list: USB cannot be used (libusb did not start); check that libusb-1.0 is "
                          "installed and that /dev/bus/usb is readable\n";
        return 1;
    }
    DeviceDiscovery discovery(*bus);
    discovery.refresh();
    // The list stays what it is; a device this user may not open is named beside it.
    for (const std::string& port : discovery.presence().takeNewlyDenied()) {
        invocation.err << "vardexctl dfu-list: " << accessDeniedText(port) << "\n";
    }
    for (int index = 0; static_cast<size_t>(index) < discovery.devices().size(); ++index) {
        invocation.out << jsonLine(describe(*bus, discovery, index)) << "\n";
    }
    invocation.out << std::flush;
    return 0;
}

}  // namespace vardex::ctl
