/*
 * Tests one manikin at the level of raw bytes on a pseudo-terminal. The fixture builds the bench
 * root, the port, the slot and the manikin in that order, as each is needed by a later one, and
 * then runs the event loop on a thread of its own. Tests write whole frames or plain messages from
 * their own thread. They look at receivedCommands() after the expected answer has arrived, since
 * the loop thread is what fills it.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/core/bench_root.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/manikin_slot.hpp"
#include "bench/core/pty_port.hpp"
#include "bench/manikin/manikin_personality.hpp"
#include "line_client.hpp"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The slot needs a handler for proxied messages; this one drops them, as these tests send none.
class NoCanProxy : public LineHandler {
public:
    void onMessage(std::span<const std::uint8_t>, LineWriter&) override {}
};

// One simulated manikin on its own pseudo-terminal, with nothing of the updater's code.
class ManikinOnItsWire : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = BenchRoot::create(std::nullopt);
        // A failed assertion here skips the test body, but TearDown still runs and must cope with
        // whatever was not built.
        ASSERT_TRUE(root) << root.error().message;
        root_.emplace(std::move(*root));
        auto port = PtyPort::create(loop_, *root_, PtyPortSettings{});
        ASSERT_TRUE(port) << port.error().message;
        port_ = std::move(*port);
        slot_.emplace(ManikinSlot{loop_, *root_, *port_, proxy_, entry_, 0, "1-1", false, nullptr, nullptr});
        ManikinKnobs knobs;
        knobs.serial = "AB12";
        // The manikin is attached before the loop thread starts, so the setup needs no locking.
        manikin_.emplace(*slot_, knobs);
        std::promise<void> running;
        // The posted task can run only once the loop is turning. Waiting for it keeps the test
        // from starting early, and keeps the promise alive until the task has been reached.
        loop_.post([&running] { running.set_value(); });
        runner_ = std::thread([this] { loop_.run(); });
        running.get_future().wait();
    }

    void TearDown() override {
        loop_.stop();
        // After a setup that failed early there is no thread, and joining one that was never
        // started would throw.
        if (runner_.joinable()) {
            runner_.join();
        }
        // With the loop thread joined, nothing else uses these objects. The manikin goes before
        // the port it was working on.
        manikin_.reset();
        port_.reset();
    }

    // The next `count` bytes the manikin puts on the wire, as they come.
    static Bytes readWire(testing::LineClient& host, std::size_t count) {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Waiting in steps of 100 ms lets the loop look at the deadline again when nothing
            // arrives.
            pollfd ready{host.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            std::uint8_t buffer[64];
            // The read is limited to the bytes still missing, so later bytes stay in the terminal
            // for the next reader.
            const ssize_t got = ::read(host.fd(), buffer, std::min(sizeof buffer, count - bytes.size()));
            // An end of input or an error returns what has been gathered so far, and the caller's
            // comparison then shows the shortfall.
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    // Members are destroyed from the last to the first, so the loop, which the port and slot were
    // built with, goes last.
    EventLoop loop_;
    std::optional<BenchRoot> root_;
    std::unique_ptr<PtyPort> port_;
    NoCanProxy proxy_;
    nlohmann::json entry_ = nlohmann::json::object();
    std::optional<ManikinSlot> slot_;
    std::optional<ManikinPersonality> manikin_;
    std::thread runner_;
};

TEST_F(ManikinOnItsWire, DamagedAndForeignInputIsIgnored) {
    testing::LineClient host(port_->path());
    ASSERT_TRUE(host.isOpen());
    const std::vector<Bytes> ignored = {
        {0x00, 0x02, 0x89, 0x01, 0x01, 0x03, 0xAA, 0x8F, 0x00},  // command 9, CRC bytes swapped
        {0x00, 0x02, 0x89, 0x01, 0x01, 0x03, 0x8F, 0x00},  // command 9 cut short: its last block runs past the frame
        {0x00, 0x89, 0x00, 0x00, 0x00},                    // zero bytes between frames and a run too short
        {0x00, 0x02, 0xC0, 0x01, 0x01, 0x03, 0x64, 0x37, 0x00},        // a reply (id 64), not a command
        {0x00, 0x02, 0x86, 0x01, 0x01, 0x03, 0x61, 0x7E, 0x00},        // id 6: not a command either
        {0x00, 0x02, 0x81, 0x01, 0x01, 0x04, 0xFF, 0x7D, 0x87, 0x00},  // setting 1 without its value
    };
    // sendRaw is given finished frames with delimiters, block codes and CRC, which is how damaged
    // ones can be sent at all.
    for (const Bytes& frame : ignored) {
        host.sendRaw(frame);
    }
    // Command 10: the first thing back must be its answer.
    host.sendRaw(Bytes{0x00, 0x02, 0x8A, 0x01, 0x01, 0x03, 0x53, 0x31, 0x00});
    // The payload is AB12 filled up with six zeros to ten characters; 4A 12 is the CRC.
    const Bytes serialReply{0x00, 0x02, 0xC1, 0x01, 0x01, 0x05, 0x41, 0x42, 0x31, 0x32,
                            0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x4A, 0x12, 0x00};
    // An answer to one of the ignored frames would come first on the wire and spoil this
    // comparison.
    EXPECT_EQ(readWire(host, serialReply.size()), serialReply);
    EXPECT_EQ(manikin_->receivedCommands(), std::vector<int>{10});
}

TEST_F(ManikinOnItsWire, MalformedCommandsAreRefusedAndTheNextIsAnswered) {
    testing::LineClient host(port_->path());
    ASSERT_TRUE(host.isOpen());
    host.send(Bytes{0x90, 0, 0, 0, 0});  // lifetime count without its item
    host.send(Bytes{0x90, 0, 0, 0, 0, 1});
    // Replies keep the order of the commands. Status 2 means malformed, and the five received
    // bytes are quoted behind their count.
    EXPECT_EQ(host.receive(), (Bytes{0xA2, 0, 0, 0, 2, 4, 5, 0x90, 0, 0, 0, 0}));
    // F4 01 00 00 is 500 with the low byte first, the count of item 1 under the default knobs.
    EXPECT_EQ(host.receive(), (Bytes{0xC6, 0, 0, 0, 1, 0xF4, 0x01, 0, 0}));
    EXPECT_EQ(manikin_->receivedCommands(), std::vector<int>{16});
}

}  // namespace
}  // namespace bench
