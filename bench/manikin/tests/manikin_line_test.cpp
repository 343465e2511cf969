/*
 * Runs simulated manikins behind their serial ports and talks to them through a LineClient, as a
 * host would. The manikins work on the bench's loop thread while the test sends and receives on
 * its own. A received reply therefore also serves as the sign that earlier commands on that port
 * were handled, and changes without a reply are awaited with eventually().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "SimulatedManikins.h"
#include "line_client.hpp"

namespace bench {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The JSON library turns a braced list of key and value pairs into an object, so this yields an
// entry with a usb object and the given knobs under manikin.
json entry(json knobs) { return {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}}, {"manikin", std::move(knobs)}}; }

// The bench's loop thread brings these about: wait until the condition holds, or give up
// after a limit no healthy run comes near (sanitizer builds included).
bool eventually(const std::function<bool()>& condition) {
    // The steady clock is not moved by changes to the system time, which could otherwise shorten
    // or stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before the deadline, so one that already holds returns true without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(ManikinOnTheLine, AnswersWithWholeReplies) {
    vardex::testing::SimulatedManikins manikins{entry(
        {{"model", 17}, {"variant", 38}, {"version", "3.2.1.66000"}, {"serial", "AB12"}, {"compressions", 70000}})};
    testing::LineClient host(manikins.portPath(0));
    ASSERT_TRUE(host.isOpen());

    // Messages go in without framing or CRC: 0x89 is command 9, and the three zeros complete its
    // header.
    host.send(Bytes{0x89, 0, 0, 0});
    // The last part of the version is sent low byte first: 66000 is 0x000101D0 and appears as D0
    // 01 01 00. The model 17 opens the payload and the variant 38 stands ahead of the version's 1.
    EXPECT_EQ(host.receive(),
              (Bytes{0xC0, 0, 0, 0, 17, 0, 0, 0, 0, 2, 3, 0, 0, 38, 0, 1, 0xD0, 0x01, 0x01, 0x00, 0, 0, 0, 0, 0, 0}));
    host.send(Bytes{0x8A, 0, 0, 0});
    EXPECT_EQ(host.receive(), (Bytes{0xC1, 0, 0, 0, 'A', 'B', '1', '2', 0, 0, 0, 0, 0, 0}));
    host.send(Bytes{0x90, 0, 0, 0, 0, 0});
    // Item 0 is the compression count, again low byte first: 70000 is 0x00011170, sent as 70 11 01
    // 00.
    EXPECT_EQ(host.receive(), (Bytes{0xC6, 0, 0, 0, 0, 0x70, 0x11, 0x01, 0x00}));
    // Commands it does not support and malformed ones draw a status reply.
    host.send(Bytes{0x8D, 0, 0, 0});
    // After the header come status 0 for an unsupported command, the marker 4, the quoted length 4
    // and the refused message itself.
    EXPECT_EQ(host.receive(), (Bytes{0xA2, 0, 0, 0, 0, 4, 4, 0x8D, 0, 0, 0}));
    host.send(Bytes{0x92, 0, 0, 0, '1'});
    EXPECT_EQ(host.receive(), (Bytes{0xA2, 0, 0, 0, 2, 4, 5, 0x92, 0, 0, 0, '1'}));
    // Refused messages leave no trace here: neither the unsupported 13 nor the malformed 18 is
    // listed.
    EXPECT_EQ(manikins.manikin(0).receivedCommands(), (std::vector<int>{9, 10, 16}));
}

TEST(ManikinOnTheLine, CanProxyMessagesGoToTheProxyOnlyOnACurrentModel) {
    vardex::testing::SimulatedManikins manikins{entry({{"model", 18}, {"variant", 43}}),
                                                entry({{"model", 16}, {"variant", 40}})};
    const Bytes proxyMessage{0x82, 0, 0, 0, 0x34, 0x12, 0, 0, 1, 0x55};
    testing::LineClient current(manikins.portPath(0));
    testing::LineClient legacy(manikins.portPath(1));
    current.send(proxyMessage);
    legacy.send(proxyMessage);
    // The proxy message draws no reply. Command 9 is sent after it on the same port, so its answer
    // shows that the proxy message has been dealt with.
    current.send(Bytes{0x89, 0, 0, 0});
    legacy.send(Bytes{0x89, 0, 0, 0});
    ASSERT_TRUE(current.receive());
    ASSERT_TRUE(legacy.receive());
    EXPECT_EQ(manikins.forwardedToCanProxy(), std::vector<Bytes>{proxyMessage});
    // The current model passes message 2 on without recording it as a command; the legacy model
    // records it and forwards nothing.
    EXPECT_EQ(manikins.manikin(0).receivedCommands(), (std::vector<int>{9}));
    EXPECT_EQ(manikins.manikin(1).receivedCommands(), (std::vector<int>{2, 9}));
}

TEST(ManikinOnTheLine, UpgradeModeTakesItOffTheSerialPortUntilItIsGivenAnImage) {
    vardex::testing::SimulatedManikins manikins{entry(json::object())};
    const std::filesystem::path ttyEntry = std::filesystem::path(manikins.roots().sysfs) / "class/tty/ttyACM0";
    {
        // The inner scope closes the client's end of the port before the checks on the port's
        // path.
        testing::LineClient host(manikins.portPath(0));
        host.send(Bytes{0x80, 0, 0, 0, 0xFF});
        host.send(Bytes{0x91, 0, 0, 0, 0xEE});
        // The port goes first and the hook runs after it: wait for the hook itself.
        EXPECT_TRUE(eventually([&] { return manikins.upgradeHookCalls(0) > 0; }));
    }
    EXPECT_FALSE(std::filesystem::exists(ttyEntry));
    EXPECT_FALSE(std::filesystem::exists(manikins.portPath(0)));
    EXPECT_EQ(manikins.upgradeHookCalls(0), 1);

    // The image is a named local because the span below points into it and must not outlive it.
    const std::string image = "VERSION=3.9.0.1";
    // The slot belongs to the running loop, so the image is handed over through the loop and not
    // straight from the test's thread.
    manikins.loop().call([&] {
        manikins.slot(0).leaveDfu(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    });
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ttyEntry); }));
    // The version comes from the text inside the image.
    EXPECT_EQ(manikins.manikin(0).firmwareVersion(), "3.9.0.1");
}

}  // namespace
}  // namespace bench
