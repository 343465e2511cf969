// The library against the simulated proxy and nodes of the bench, through a real
// pseudo-terminal: the same bytes a manikin would see.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "BusmateImpl.h"
#include "CallLog.h"
#include "PseudoTerminal.h"
#include "ScopedLockName.h"
#include "SerialProxy.h"
#include "bench/compose/bench.hpp"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

namespace {

// Node 2 runs its application and has a parameter and a version to read; node 5 is in boot mode
// and takes the download. The expected lines in the tests repeat these values.
const char* const SCENARIO = R"({"manikins": [{"usb": {"vendor": "1a3a", "product": "0008", "serial": "LIB0001"},
  "nodes": [
    {"nodeId": 2, "extendedId": "0x1234", "uniqueId": "0x0000AABBCCDD", "mode": "application",
     "config": {"10": 2365}, "versions": {"2": "1.0.0"}},
    {"nodeId": 5, "extendedId": "0x1236", "uniqueId": "0x0000AABBCCDF", "mode": "boot", "window": 24}]}]})";

// Gives each test a fresh bench and a Busmate connected to its port, with a queue and lock names
// separate from those of the process. busmate_ is declared after queue_ and bench_ and so is
// destroyed before them, while what it works on still exists.
class OnBench : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = bench::Bench::start(nlohmann::json::parse(SCENARIO));
        // A fatal failure in SetUp keeps the test body from running, so the tests use busmate_
        // without checking it.
        ASSERT_TRUE(started) << started.error().message;
        bench_ = std::move(started.value());
        auto impl = std::make_unique<Busmate::Impl>(queue_, busLock_.names());
        impl->bus.attach(std::make_unique<SerialProxy>(bench_->portPath(0).string(), portLock_.names()));
        busmate_ = std::make_unique<Busmate>(std::move(impl));
    }

    ScopedLockName busLock_{"bench-bus"};
    ScopedLockName portLock_{"bench-port"};
    TaskQueue queue_;
    std::unique_ptr<bench::Bench> bench_;
    std::unique_ptr<Busmate> busmate_;
    CallLog log_;
};

}  // namespace

// Queues three tasks before waiting once; the lines must come in the order of the calls. Discovery
// of applications lists node 2 alone, because node 5 is in boot mode, and its end is reported with
// node 0 and no record.
TEST_F(OnBench, DiscoverReadAndVersion) {
    busmate_->discoverApplications(log_.callback());
    busmate_->readConfigParameter(2, 10, log_.callback());
    busmate_->getVersion(2, 2, log_.callback());
    busmate_->waitComplete(false);
    EXPECT_EQ(log_.lines(),
              (Lines{"2 6 Result uid(0x1234,0xaabbccdd)", "0 6 Completed null", "2 1 Result config(10,0x1234,2365)",
                     "2 1 Completed null", "2 4 Completed version(2,0x1234=1.0.0)"}));
}

TEST_F(OnBench, DownloadArrivesWhole) {
    // mkstemp writes the chosen name into this array, so it cannot be a constant string.
    char path[] = "/tmp/busmate-bench-image-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i) {
        // The pattern repeats only after 256 bytes, because 7 is odd (byte 37 is 259 - 256 = 3),
        // so most lost or swapped pieces would show in the comparison.
        image[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(write(file, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(file);
    busmate_->updateNode(5, 3, path, log_.callback());
    busmate_->waitComplete(false);
    unlink(path);
    // Only the last line is compared, which leaves the number of progress reports open.
    EXPECT_EQ(log_.lines().back(), "5 19 Completed percent(100)");
    // Both numbers are positions counted from 0: the first manikin and its second node, whose id
    // is 5.
    const auto node = bench_->node(0, 1);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->images.count(3), 1u);
    EXPECT_EQ(node->images.at(3), image);
}
