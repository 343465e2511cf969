// The proxy on a real terminal device (a pseudo-terminal) and on a port that is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "PseudoTerminal.h"
#include "ScriptedBus.h"
#include "SerialMessage.h"
#include "SerialProxy.h"

using namespace NV_CAN;
using namespace busmate_test;
using Bytes = std::vector<uint8_t>;

TEST(SerialProxy, WritesTheFrameMessageAndReadsTheReply)
{
    PseudoTerminal device;
    const ScopedLockName lock("proxy");
    SerialProxy proxy(device.slavePath(), lock.name());
    ASSERT_TRUE(proxy.isOpen());
    EXPECT_EQ(proxy.getPortname(), device.slavePath());

    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x01, 0x05})), 16);
    EXPECT_EQ(device.readFromHost(16), (Bytes{0x00, 0x02, 0x82, 0x01, 0x01, 0x03, 0xE5, 0x07, 0x01, 0x06, 0x02,
                                               0x01, 0x05, 0xE7, 0x59, 0x00}));

    const can_frame reply = replyFrom(0x1234, {0x01, 0x05, 0x00, 0x07, 0x2A, 0x00});
    device.writeToHost(buildWireMessage(reply, PROXY_FRAME_KIND));
    can_frame received{};
    EXPECT_EQ(proxy.read(received), 14);
    EXPECT_EQ(frameText(received), frameText(reply));
}

TEST(SerialProxy, PortThatCannotBeOpenedSaysSoAndAnswersNothing)
{
    testing::internal::CaptureStdout();
    const ScopedLockName lock("missing");
    SerialProxy proxy("/nonexistent/ttyBUSMATE", lock.name());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening /nonexistent/ttyBUSMATE: No such file or directory\n");
    EXPECT_FALSE(proxy.isOpen());
    errno = 0;
    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x00, 0x00})), -1);
    EXPECT_EQ(errno, EBADF);
    can_frame frame{};
    EXPECT_EQ(proxy.read(frame), 0);
}

TEST(SerialProxy, SecondProxyWaitsForThePortLock)
{
    PseudoTerminal device;
    const ScopedLockName lock("contended");
    auto first = std::make_unique<SerialProxy>(device.slavePath(), lock.name());
    std::atomic<bool> secondOpened{false};
    std::thread second([&] {
        SerialProxy proxy(device.slavePath(), lock.name());
        secondOpened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(secondOpened) << "the port is still held by the first proxy";
    first.reset();
    second.join();
    EXPECT_TRUE(secondOpened);
}
