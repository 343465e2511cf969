// A manikin written and returned to its application re-enumerates on its USB port as its
// application's device: dfu-list must not take that for a DFU device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "RunSubcommand.h"
#include "bench/compose/bench.hpp"
#include "dfu/dfuse_file.h"

namespace vardex::ctl {
namespace {

TEST(DfuListAfterReturn, TheApplicationsDeviceIsNoDfuDevice) {
    auto started = bench::Bench::start(nlohmann::json::parse(R"({"manikins": [{"startIn": "dfu", "manikin": {},
        "dfu": {"erasePollMs": 0, "downloadPollMs": 0}}]})"));
    ASSERT_TRUE(started) << started.error().message;
    const std::filesystem::path root = (*started)->root().path();
    // The bench's roots, its run lock among them: other tests beside it never make it wait.
    for (const auto& [name, value] : (*started)->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<uint8_t> data(4096, 0x5A);
    dfu::DfuseFile file;
    file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
    const std::string firmware = (root / "main.dfu").string();
    ASSERT_EQ(dfu::writeDfuseFile(firmware, file), dfu::ResultCode::success);

    const Outcome written = run({"dfu-write", firmware});
    ASSERT_EQ(written.status, 0) << written.out << written.err;
    ASSERT_TRUE(std::filesystem::exists(root / "usb/1-1.sock")) << "the application's device is not on the bus";

    const Outcome listed = run({"dfu-list"});
    for (const auto& [name, value] : (*started)->environment()) ::unsetenv(name.c_str());
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace vardex::ctl
