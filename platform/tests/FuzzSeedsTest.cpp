// The scan fuzzer's seeds stay a USB serial port's attributes: vendor, product and
// serial texts (zero-separated) that give the port an instance path.
#include <gtest/gtest.h>

#include <sstream>

#include "fuzz_seeds.h"
#include "platform/SysfsSerialScan.h"
#include "platform/testing/FakeSysfs.h"

namespace platform {
namespace {

// Splits at the zero bytes and strips line ends from each field, so "2341", zero, "0043", newline
// gives "2341" and "0043". An empty seed gives no fields, and a zero at the very end adds no empty
// one.
std::vector<std::string> fieldsOf(const std::string& seed) {
    std::vector<std::string> fields;
    std::istringstream in(seed);
    for (std::string field; std::getline(in, field, '\0');) {
        while (!field.empty() && field.back() == '\n') field.pop_back();
        fields.push_back(field);
    }
    return fields;
}

TEST(FuzzSeeds, SysfsAttributesGiveAnInstancePath) {
    const auto seeds = vardex::fuzz_seeds::read("platform/fuzz/seeds/sysfs_scan_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const std::vector<std::string> fields = fieldsOf(vardex::fuzz_seeds::text(bytes));
        ASSERT_GE(fields.size(), 2u) << name;
        // The third field, the serial text, is optional; without it the port is added with no
        // serial.
        ASSERT_LE(fields.size(), 3u) << name;
        testing::FakeSysfs sysfs;
        sysfs.addUsbTty("ttyACM0", 1, fields[0], fields[1],
                        fields.size() == 3 ? std::optional(fields[2]) : std::nullopt);
        const SerialScan scan = scanSerialPorts(sysfs.roots());
        ASSERT_EQ(scan.ports.size(), 1u) << name;
        // rfind from position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(scan.ports[0].instancePath.rfind("USB\\VID_", 0), 0u) << name << ": " << scan.ports[0].instancePath;
    }
}

}  // namespace
}  // namespace platform
