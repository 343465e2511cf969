/*
 * Runs a port on a real pseudo-terminal and talks to it through the device link, as a client
 * program would. The loop runs on a second thread while the test thread plays the client, so
 * plugging, lock changes and counters go through loop_.call. The handler echoes messages, which
 * makes replies predictable, and its copy count lets a test leave answers unread on purpose.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "bench/core/bench_root.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/pty_port.hpp"
#include "line_client.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::LineClient;

// Answers every message with copies of itself; the second byte says how many.
class EchoHandler : public LineHandler {
public:
    void onMessage(std::span<const std::uint8_t> message, LineWriter& out) override {
        // A1 05 is answered five times, a message of one byte once, and a second byte of 0 gets no
        // answer.
        const int copies = message.size() > 1 ? message[1] : 1;
        for (int i = 0; i < copies; ++i) {
            out.send(message);
        }
    }
};

class PtyPortTest : public ::testing::Test {
protected:
    // The port gets its handler before the loop thread starts, so the two threads do not compete
    // for it. The promise holds the test back until the loop is running.
    void start(PtyPortSettings settings = {}) {
        auto made = BenchRoot::create(std::nullopt);
        ASSERT_TRUE(made) << made.error().message;
        root_.emplace(std::move(*made));
        auto port = PtyPort::create(loop_, *root_, settings);
        ASSERT_TRUE(port) << port.error().message;
        port_ = std::move(*port);
        port_->setHandler(&echo_);
        std::promise<void> started;
        loop_.post([&] { started.set_value(); });
        runner_ = std::thread([this] { loop_.run(); });
        started.get_future().wait();
    }

    void TearDown() override {
        loop_.stop();
        // The thread does not exist when start failed early. Otherwise it is joined before the
        // port goes, so no callback can run on a port that is being destroyed.
        if (runner_.joinable()) {
            runner_.join();
        }
        port_.reset();
    }

    // Members are destroyed in reverse order, so the loop, to which the port keeps a reference,
    // outlives it.
    EventLoop loop_;
    std::optional<BenchRoot> root_;
    std::unique_ptr<PtyPort> port_;
    EchoHandler echo_;
    std::thread runner_;
};

TEST_F(PtyPortTest, DeviceLinkLeadsToTheTerminalAndMessagesAreAnswered) {
    start();
    const fs::path link = root_->devDir() / "ttyACM0";
    EXPECT_EQ(port_->path(), link);
    EXPECT_EQ(fs::read_symlink(link).parent_path(), "/dev/pts");

    LineClient client(link);
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.lock(), 0);
    const Bytes message = {0x82, 0x01, 0x00, 0x42};
    client.send(message);
    EXPECT_EQ(client.receive(), message);
}

TEST_F(PtyPortTest, GarbageDoesNotHideTheNextMessage) {
    start();
    LineClient client(port_->path());
    Bytes garbage(3000, 0x55);  // oversized run without delimiter
    garbage.push_back(0);
    garbage.insert(garbage.end(), {0x03, 0x11, 0x22, 0x00});  // bad CRC
    garbage.insert(garbage.end(), {0x07, 0x00});              // broken stuffing
    client.sendRaw(garbage);
    const Bytes message = {0x10, 0x01, 0x00};
    client.send(message);
    EXPECT_EQ(client.receive(), message);
    PtyPortCounters counters;
    loop_.call([&] { counters = port_->counters(); });
    EXPECT_EQ(counters.messages, 1u);
    // Both damaged runs count here: 03 11 22 unstuffs to two bytes, too few for a frame, and 07
    // announces six bytes that do not follow. The oversized run does not reach the decoder and is
    // counted apart.
    EXPECT_EQ(counters.badFrames, 2u);
    EXPECT_EQ(counters.droppedRuns, 1u);
}

TEST_F(PtyPortTest, OccupiedPortRefusesTheLock) {
    PtyPortSettings settings;
    settings.occupied = true;
    start(settings);
    {
        LineClient client(port_->path());
        ASSERT_TRUE(client.isOpen());
        // The bench already holds the exclusive lock through its own slave descriptor, so the
        // client is refused.
        EXPECT_EQ(client.lock(), EWOULDBLOCK);
    }
    // Starting from a failure shows up a call that did not run.
    Status released = fail("not run");
    loop_.call([&] { released = port_->setOccupied(false); });
    ASSERT_TRUE(released);
    LineClient client(port_->path());
    EXPECT_EQ(client.lock(), 0);
}

TEST_F(PtyPortTest, AnswersLeftUnreadAreNotGivenToTheNextClient) {
    start();
    {
        LineClient first(port_->path());
        first.send(Bytes{0xA1, 0x05});
        EXPECT_EQ(first.receive(), (Bytes{0xA1, 0x05}));  // four copies stay unread
    }
    std::this_thread::sleep_for(20ms);  // the pause between two runs of a tool
    LineClient second(port_->path());
    second.send(Bytes{0xB2, 0x01});
    // Only the new answer may arrive; a leftover copy of A1 05 would appear in the list as well.
    EXPECT_EQ(second.receiveUntilQuiet(), (std::vector<Bytes>{{0xB2, 0x01}}));
    PtyPortCounters counters;
    loop_.call([&] { counters = port_->counters(); });
    EXPECT_EQ(counters.clientOpens, 2u);
}

TEST_F(PtyPortTest, UnplugRemovesTheEntriesAndHangsUpPlugBringsANewTerminal) {
    start();
    const fs::path tty = root_->sysfs() / "class/tty/ttyACM0";
    LineClient before(port_->path());
    ASSERT_TRUE(before.isOpen());
    loop_.call([&] { port_->unplug(); });
    // symlink_status looks at the link itself, so a dangling link would still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tty)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(port_->path())));
    // The USB files stay, since unplugging takes away only the tty part.
    EXPECT_TRUE(fs::exists(root_->sysfs() / "devices/usb1/1-1/idVendor"));
    char byte = 0;
    // End of file and an error both count as a hang-up; a byte would mean that the old terminal
    // still delivers.
    EXPECT_LE(::read(before.fd(), &byte, 1), 0);

    Status plugged = fail("not run");
    loop_.call([&] { plugged = port_->plug(); });
    ASSERT_TRUE(plugged) << plugged.error().message;
    EXPECT_TRUE(fs::exists(tty / "device"));
    LineClient after(port_->path());
    after.send(Bytes{0x33});
    EXPECT_EQ(after.receive(), (Bytes{0x33}));
}

}  // namespace
}  // namespace bench
