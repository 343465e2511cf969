/*
 * Runs the identification and the state-changing commands against simulated manikins on simulated
 * serial ports. Each bench entry overrides some defaults of one manikin, and the tests compare the
 * resulting records, the time taken and the command ids the manikin received. The first tests go
 * through identify, while the later ones drive VivaxManikins directly and must discover the ports
 * before using them.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "BenchIdentification.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using namespace testing;

TEST(IdentificationOnBench, EveryKnownKindOfManikin) {
    // Values left out take bench defaults: version 3.1.0.1234, a serial number made from the
    // port's position counted from 1, and counts of 1000 and 500.
    SimulatedManikins bench{
        manikinEntry({{"model", 16}, {"variant", 40}, {"version", "2.0.1.77"}, {"serial", "A000000001"}}),
        manikinEntry({{"model", 16}, {"variant", 42}, {"compressions", 0}, {"ventilations", 0}}),
        manikinEntry({{"model", 16}, {"variant", 39}, {"serial", "0000000000"}}),
        manikinEntry({{"model", 17}, {"variant", 41}, {"version", "3.1.0.-5"}}),
        manikinEntry({{"model", 17}, {"variant", 38}, {"compressions", "0x10000"}},
                     {{"vendor", "0483"}, {"product", "5740"}}),
        manikinEntry({{"model", 18}, {"variant", 43}, {"serial", "SHORT"}}),
        manikinEntry({{"model", 17}, {"variant", 39}}),
        manikinEntry({{"model", 18}, {"variant", 200}}),
    };

    Identified found = identify(bench);

    // Records come in port order. A count of 0 is reported as -1, and "0x10000" as 65536. Model
    // and variant are judged as a pair: variant 39 is accepted with model 16 but not with 17, and
    // a refused pair is still listed, with variant 255.
    const std::vector<ManikinInfo> expected{
        record(bench.portPath(0), 40, kAdultLegacy, "", "2.0.1.77", "A000000001", 1000, 500),
        record(bench.portPath(1), 42, kAdultLegacy, "", "3.1.0.1234", "SN00000002", -1, -1),
        record(bench.portPath(2), 39, kCurrent, "", "3.1.0.1234", "0000000000", 1000, 500),
        record(bench.portPath(3), 41, kBabyLegacy, "", "3.1.0.-5", "SN00000004", 1000, 500),
        record(bench.portPath(4), 38, kCurrent, "", "3.1.0.1234", "SN00000005", 65536, 500),
        record(bench.portPath(5), 43, kCurrent, "", "3.1.0.1234", "SHORT", 1000, 500),
        record(bench.portPath(6), 255, kNotCompatible, "", "3.1.0.1234", "SN00000007", 1000, 500),
        record(bench.portPath(7), 255, kNotCompatible, "", "3.1.0.1234", "SN00000008", 1000, 500),
    };
    EXPECT_EQ(found.candidates, 8);
    EXPECT_TRUE(found.any);
    EXPECT_EQ(found.manikins, expected);
    // Command 9 asks for the device information, the two 16s for the two lifetime counts, and 10
    // for the serial number.
    EXPECT_EQ(bench.manikin(0).receivedCommands(), (std::vector<int>{4, 9, 16, 16, 10}));
}

TEST(IdentificationOnBench, AnOccupiedPortIsCountedButNotListed) {
    SimulatedManikins bench{
        {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}}, {"occupied", true}, {"manikin", json::object()}},
        manikinEntry(json::object()),
    };
    Identified found = identify(bench);
    EXPECT_EQ(found.candidates, 2);
    // ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(found.manikins.size(), 1u);
    EXPECT_EQ(found.manikins[0].portPath, bench.portPath(1));
    EXPECT_TRUE(bench.manikin(0).receivedCommands().empty());
}

TEST(IdentificationOnBench, APortThatDisappearsEndsTheWaitAtOnce) {
    SimulatedManikins bench{manikinEntry({{"silent", true}})};
    // Holds a reference to the bench and must be joined before the test ends, since destroying a
    // joinable std::thread terminates the program.
    std::thread unplugLater([&bench] {
        std::this_thread::sleep_for(150ms);
        bench.loop().call([&bench] { bench.port(0).unplug(); });
    });
    Identified found = identify(bench);
    unplugLater.join();
    EXPECT_FALSE(found.any);
    EXPECT_TRUE(found.manikins.empty());
    // The port goes at 150 ms; a result well below one second shows that the remaining answer
    // window was not waited out.
    EXPECT_LT(found.took, 700ms);
}

TEST(IdentificationOnBench, ASlightlyLateAnswerStillCounts) {
    // Delays only the answer to command 10, the serial number request, by 300 ms.
    SimulatedManikins bench{manikinEntry({{"answerDelays", {{"10", 300}}}})};
    Identified found = identify(bench);
    ASSERT_EQ(found.manikins.size(), 1u);
    EXPECT_EQ(found.manikins[0].serialNumber, "SN00000001");
}

TEST(StateChangesOnBench, RebootAndUpgradeCommandsArriveInOrder) {
    SimulatedManikins bench{manikinEntry({{"restartMs", 100}}), manikinEntry(json::object())};
    std::ostringstream trace;
    VivaxManikins manikins(bench.roots(), trace);
    ASSERT_EQ(manikins.discoverPorts(), 2);
    // A copy, so that the old records can still be used after the second discovery below.
    const std::vector<ManikinInfo> ports = manikins.candidatePorts();

    EXPECT_TRUE(manikins.rebootManikin(ports[0]));
    EXPECT_TRUE(manikins.enterUpgradeMode(ports[1]));

    // A reboot sends 5 straight after 4, while the upgrade sends 0 before its 17.
    EXPECT_EQ(bench.manikin(0).receivedCommands(), (std::vector<int>{4, 5}));
    EXPECT_EQ(bench.manikin(1).receivedCommands(), (std::vector<int>{4, 0, 17}));
    EXPECT_EQ(bench.upgradeHookCalls(1), 1);
    // The manikin in its boot loader is off the serial port; the restarted one is back.
    std::this_thread::sleep_for(200ms);
    // The pause outlasts the 100 ms restart, so only the manikin in upgrade mode is missing.
    EXPECT_EQ(manikins.discoverPorts(), 1);
    EXPECT_EQ(manikins.candidatePorts()[0].portPath, bench.portPath(0));
    // A record of a port that has since gone gives false.
    EXPECT_FALSE(manikins.enterUpgradeMode(ports[1]));
}

TEST(StateChangesOnBench, WritingASerialNumberThatIsConfirmed) {
    SimulatedManikins bench{manikinEntry({{"serial", "0000000000"}})};
    std::ostringstream trace;
    VivaxManikins manikins(bench.roots(), trace);
    manikins.discoverPorts();
    EXPECT_TRUE(manikins.writeSerialNumber(manikins.candidatePorts()[0], "VX12345678"));
    EXPECT_EQ(bench.manikin(0).serialNumber(), "VX12345678");
    // Command 18 carries the new number; a further 4 follows it.
    EXPECT_EQ(bench.manikin(0).receivedCommands(), (std::vector<int>{4, 0, 18, 4}));
}

}  // namespace
}  // namespace vardex
