// The fuzz targets' seeds stay what they stand for: a DfuSe file, a memory map, a boot
// loader's descriptors that open and give the memory map, a boot loader's answers that
// take an operation to its end.
#include <gtest/gtest.h>

#include "descriptor_set.h"
#include "dfu/descriptors.h"
#include "dfu/device_presence.h"
#include "dfu/dfu_device.h"
#include "dfu/dfuse_file.h"
#include "dfu/mapping.h"
#include "fuzz_seeds.h"
#include "operation_script.h"

namespace dfu {
namespace {

using vardex::fuzz_seeds::read;
using vardex::fuzz_seeds::text;

TEST(FuzzSeeds, DfuseFilesParse) {
    const auto seeds = read("dfu/fuzz/seeds/fuzz_dfuse_file");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const Result<DfuseFile> file = parseDfuseFile(bytes);
        ASSERT_TRUE(file.ok()) << name;
        EXPECT_FALSE(file->images.empty()) << name;
    }
}

TEST(FuzzSeeds, MemoryMapsParse) {
    const auto seeds = read("dfu/fuzz/seeds/fuzz_mapping");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const Result<MappingEntry> entry = parseMapping(text(bytes), 0);
        ASSERT_TRUE(entry.ok()) << name;
        EXPECT_FALSE(entry->sectors.empty()) << name;
    }
}

TEST(FuzzSeeds, DescriptorSetsOpenAsBootLoadersWithAMemoryMap) {
    const auto seeds = read("dfu/fuzz/seeds/fuzz_usb_descriptors");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const testing::DescriptorTable table = fuzz::descriptorSet(bytes);
        ASSERT_TRUE(parseConfiguration(table.configuration).ok()) << name;
        testing::ScriptedBus bus;
        bus.attach("1-1", {table, {}, OpenFailure::none});
        DevicePresence presence(bus);
        presence.update(true);
        ASSERT_EQ(presence.devices().size(), 1u) << name;
        ASSERT_TRUE(presence.devices().front().identity) << name;
        Result<DfuDevice> device = DfuDevice::open(bus, presence.devices().front().identity->path);
        ASSERT_TRUE(device.ok()) << name;
        const Result<std::vector<MappingEntry>> mapping = device->readMapping();
        ASSERT_TRUE(mapping.ok()) << name;
        EXPECT_FALSE(mapping->empty()) << name;
    }
}

TEST(FuzzSeeds, BootLoaderAnswersTakeEachOperationToItsEnd) {
    const auto seeds = read("dfu/fuzz/seeds/fuzz_operation_steps");
    ASSERT_EQ(seeds.size(), std::size(fuzz::operations));
    for (const auto& [name, bytes] : seeds) {
        const fuzz::ScriptRun run = fuzz::runScript(bytes);
        EXPECT_TRUE(succeeded(run.outcome)) << name << ": " << static_cast<int>(run.outcome);
        EXPECT_EQ(run.context.percent, 100) << name;
        EXPECT_LE(run.waited, run.budget) << name;
    }
}

}  // namespace
}  // namespace dfu
