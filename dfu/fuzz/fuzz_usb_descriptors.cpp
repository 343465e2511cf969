// Descriptors and strings as a device sends them (descriptor_set.h: the seeds are a boot
// loader's), through identification, the presence list, opening by path and the reading
// of the memory map.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "descriptor_set.h"
#include "dfu/descriptors.h"
#include "dfu/device_presence.h"
#include "dfu/dfu_device.h"
#include "dfu/testing/scripted_bus.h"

namespace {

void checkMapping(const std::vector<dfu::MappingEntry>& mapping) {
    for (const dfu::MappingEntry& entry : mapping) {
        if (entry.sectors.empty() || entry.sectors.size() > dfu::maxSectorsPerTarget) __builtin_trap();
        for (const dfu::MappingSector& sector : entry.sectors) {
            if (sector.size == 0 || sector.end() > uint64_t{UINT32_MAX} + 1) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dfu::testing::DescriptorTable table = dfu::fuzz::descriptorSet(std::span(data, size));
    (void)dfu::parseConfiguration(table.configuration);
    for (const auto& [index, bytes] : table.strings) (void)dfu::parseStringDescriptor(bytes);

    dfu::testing::ScriptedBus bus;
    bus.attach("1-1", {table, {}, dfu::OpenFailure::none});
    dfu::DevicePresence presence(bus);
    presence.update(true);
    for (const dfu::PresentDevice& present : presence.devices()) {
        if (!present.identity) continue;
        const std::string& path = present.identity->path;
        // A path is four fields: the serial text can never add a separator.
        if (std::count(path.begin(), path.end(), '#') != 3) __builtin_trap();
        dfu::Result<dfu::DfuDevice> device = dfu::DfuDevice::open(bus, path);
        if (!device.ok()) __builtin_trap();
        const dfu::Result<std::vector<dfu::MappingEntry>> mapping = device->readMapping();
        if (mapping.ok()) checkMapping(*mapping);
    }
    return 0;
}
