// A manikin written and returned to its application re-enumerates on its USB port as its
// application's device: dfu-list must not take that for a DFU device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "RunSubcommand.h"
#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/FirmwareFiles.h"

namespace vardex::ctl {
namespace {

TEST(DfuListAfterReturn, TheApplicationsDeviceIsNoDfuDevice) {
    using namespace vardex::testing;
    const auto bench = startBench(Json::array(
        {withBootLoader(inBootLoader({{"manikin", Json::object()}}), {{"erasePollMs", 0}, {"downloadPollMs", 0}})}));
    ASSERT_TRUE(bench);
    const std::filesystem::path root = bench->root().path();
    // The bench's roots, its run lock among them: other tests beside it never make it wait.
    for (const auto& [name, value] : bench->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string firmware = (root / "main.dfu").string();
    ASSERT_TRUE(writeMainBoardFirmware(firmware, {.size = 4096, .firstByte = 0x5A, .step = 0}));

    const Outcome written = run({"dfu-write", firmware});
    ASSERT_EQ(written.status, 0) << written.out << written.err;
    ASSERT_TRUE(std::filesystem::exists(root / "usb/1-1.sock")) << "the application's device is not on the bus";

    const Outcome listed = run({"dfu-list"});
    for (const auto& [name, value] : bench->environment()) ::unsetenv(name.c_str());
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace vardex::ctl
