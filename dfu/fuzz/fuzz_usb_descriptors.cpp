// Descriptors and strings as a device sends them: the device, configuration and string
// descriptors come from the input (or, half the time, only the memory-map strings of an
// otherwise well-formed boot loader), and go through identification, the presence list,
// opening by path and the reading of the memory map.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dfu/descriptors.h"
#include "dfu/device_presence.h"
#include "dfu/dfu_device.h"
#include "dfu/testing/scripted_bus.h"

namespace {

using dfu::testing::DescriptorTable;

std::vector<uint8_t> someBytes(FuzzedDataProvider& input, size_t most) {
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, most));
}

DescriptorTable tableFrom(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        DescriptorTable table = DescriptorTable::bootLoader("FUZZ", {"@a/0x0/1*1Kg", "@b/0x0/1*1Kg", "@c/0x0/1*1Kg"});
        for (uint8_t index = 4; index < 7; ++index) table.strings[index] = someBytes(input, 300);
        return table;
    }
    DescriptorTable table;
    table.device = someBytes(input, 40);
    table.configuration = someBytes(input, 600);
    while (input.remaining_bytes() > 0 && table.strings.size() < 8) {
        const auto index = input.ConsumeIntegral<uint8_t>();
        table.strings[index] = someBytes(input, 300);
    }
    return table;
}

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
    FuzzedDataProvider input(data, size);
    const DescriptorTable table = tableFrom(input);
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
