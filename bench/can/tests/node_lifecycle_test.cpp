/*
 * Drives a simulated node through downloads, restarts, id changes and injected faults, over the
 * same line a real host would use. Each test starts a bench from JSON, sends requests, compares
 * the answering frames in order, and then looks at a copy of the node's state. The download helper
 * plays the host's half of the transfer and returns all frames it saw, so a test can compare a
 * whole conversation at once. In the replies the second byte is the node id, and in most
 * acknowledgements the third is 1 for accepted and 0 for refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "bench/can/firmware_version.hpp"
#include "node_bench.hpp"

namespace bench::testing {
namespace {

using Frames = std::vector<CanFrame>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kExt = 0x1A2B3C;

CanFrame fromNode(std::initializer_list<std::uint8_t> bytes) { return CanHost::reply(kExt, bytes); }

// A node in its boot loader with a small window, a quick restart and a quick erase.
std::string bootNode(const std::string& extra = "") {
    // The extra text is pasted in behind the last member, so it must begin with a comma. A window
    // of 12 takes two full data frames, and the restart of 5 ms ends well within the 40 ms of
    // quiet that ask waits for, so one ask returns both the acknowledgement and the announcement
    // after the restart.
    return R"([{ "nodeId": 5, "extendedId": "0x1A2B3C", "uniqueId": "0x0102030405", "mode": "boot",
                 "versions": { "2": "1.0", "3": "0.9" }, "window": 12, "restartMs": 5, "eraseMs": 5)" +
           extra + "}]";
}

// An image of at least a header's size whose header names the version.
Bytes firmwareImage(const std::string& version, std::size_t size) {
    Bytes image(std::max(size, kFirmwareHeaderSize));
    for (std::size_t i = 0; i < size; ++i) {
        // The values do not repeat within 256 bytes, so a chunk that is lost or stored in the
        // wrong place shows up when images are compared.
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    for (std::size_t i = 0; i < kVersionTextSize; ++i) {
        // The version field overwrites the pattern and is filled up with zeros; a longer version
        // is cut at the field's size.
        image[10 + i] = i < version.size() ? static_cast<std::uint8_t>(version[i]) : 0;
    }
    return image;
}

class NodeLifecycle : public NodeBench {
protected:
    // The host's side of a download: frames of up to 6 bytes, an acknowledgement awaited
    // whenever the window is used up. Returns every frame the node sent.
    Frames download(std::uint8_t module, const Bytes& image) {
        Frames seen = host().ask(CanHost::request({0x10, 0x05, module}));
        // Anything but a single, full-length, accepting answer ends the download here, which also
        // keeps the window bytes below from being read out of a short frame.
        if (seen.size() != 1 || seen[0].length != 5 || seen[0].data[2] != 1) {
            return seen;
        }
        std::size_t window = seen[0].data[3] | seen[0].data[4] << 8;
        std::size_t sent = 0;
        while (sent < image.size()) {
            // A frame never goes beyond the window, so the window reaches exactly 0 and cannot
            // wrap around.
            const std::size_t n = std::min({image.size() - sent, window, std::size_t{6}});
            CanFrame data = CanHost::request({0x12, 0x05});
            for (std::size_t i = 0; i < n; ++i) {
                data.data[2 + i] = image[sent + i];
            }
            // The command and the node id come before the data, so a full frame has 2 + 6 = 8
            // bytes.
            data.length = static_cast<std::uint8_t>(2 + n);
            sent += n;
            window -= n;
            host().send(data);
            // A last window that is only partly used gets no acknowledgement, so none is awaited:
            // 50 bytes leave 2 after four windows, and the finish follows at once.
            if (window == 0) {
                auto ack = host().framesUntilQuiet(std::chrono::milliseconds(20));
                seen.insert(seen.end(), ack.begin(), ack.end());
                if (ack.size() != 1 || ack[0].data[2] != 1) {
                    return seen;
                }
                // Each acknowledgement grants the next window, low byte first: 0x0C, 0x00 is 12.
                window = ack[0].data[3] | ack[0].data[4] << 8;
            }
        }
        auto finish = host().ask(CanHost::request({0x13, 0x05, module}));
        seen.insert(seen.end(), finish.begin(), finish.end());
        return seen;
    }
};

TEST_F(NodeLifecycle, DownloadStoresTheImageAndTakesItsVersion) {
    start(bootNode().c_str());
    const Bytes image = firmwareImage("2.0.1", 50);
    Frames expected = {fromNode({0x10, 0x05, 0x01, 0x0C, 0x00})};
    for (int i = 0; i < 4; ++i) {  // 48 of the 50 bytes fill four windows
        expected.push_back(fromNode({0x12, 0x05, 0x01, 0x0C, 0x00}));
    }
    expected.push_back(fromNode({0x13, 0x05, 0x01}));
    EXPECT_EQ(download(2, image), expected);
    const NodeState state = node(0);
    EXPECT_EQ(state.images.at(2), image);
    EXPECT_EQ(state.versions.at(2), "2.0.1");
    EXPECT_EQ(state.versions.at(3), "0.9");
    // Only the first frame of the version is compared. It has the part number 0 and the first four
    // characters of 2.0.1.
    EXPECT_EQ(host().ask(CanHost::request({0x04, 0x05, 0x02})).front(),
              fromNode({0x04, 0x05, 0x02, 0x00, '2', '.', '0', '.'}));
}

TEST_F(NodeLifecycle, ImageShorterThanAHeaderLeavesNoVersion) {
    start(bootNode().c_str());
    // Three bytes do not use up the window of 12, so the node answers only the start and the
    // finish.
    download(3, Bytes{1, 2, 3});
    const NodeState state = node(0);
    EXPECT_EQ(state.images.at(3), (Bytes{1, 2, 3}));
    // The stored image replaces the old version 0.9 with an empty one.
    EXPECT_EQ(state.versions.at(3), "");
}

TEST_F(NodeLifecycle, EnterApplicationRestartsAndAnnouncesTheNode) {
    start(bootNode().c_str());
    // The acknowledgement comes before the restart, the announcement after it. The announcement
    // starts with 0x06 from the application and with 0x00 from the boot loader, then carries the
    // node id and the unique id, low byte first.
    EXPECT_EQ(host().ask(CanHost::request({0x21, 0x05})),
              (Frames{fromNode({0x21, 0x05, 0x01}), fromNode({0x06, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00})}));
    NodeState state = node(0);
    EXPECT_EQ(state.mode, NodeMode::Application);
    EXPECT_EQ(state.restarts, 1u);
    EXPECT_EQ(host().ask(CanHost::request({0x20, 0x05})),
              (Frames{fromNode({0x20, 0x05, 0x01}), fromNode({0x00, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00})}));
    EXPECT_EQ(node(0).mode, NodeMode::BootLoader);
}

TEST_F(NodeLifecycle, InvalidatedNodeStaysInItsBootLoaderUntilADownload) {
    start(bootNode().c_str());
    EXPECT_EQ(host().ask(CanHost::request({0x14, 0x05})), Frames{fromNode({0x14, 0x05, 0x01})});
    NodeState state = node(0);
    EXPECT_FALSE(state.applicationValid);
    EXPECT_EQ(state.versions.at(2), "");
    EXPECT_EQ(state.versions.at(3), "");
    // With the application invalid, the request is refused and no announcement follows.
    EXPECT_EQ(host().ask(CanHost::request({0x21, 0x05})), Frames{fromNode({0x21, 0x05, 0x00})});
    download(2, firmwareImage("3.0", 40));
    // One finished download is enough to make the application valid again; front leaves out the
    // announcement that follows.
    EXPECT_EQ(host().ask(CanHost::request({0x21, 0x05})).front(), fromNode({0x21, 0x05, 0x01}));
}

TEST_F(NodeLifecycle, SetNodeIdByExtendedIdRestartsWithTheNewId) {
    start(bootNode().c_str());
    // The id 0x80 changes nothing: the node answers with its present id 5 and does not restart.
    // The last four bytes are the extended id 0x1A2B3C, low byte first.
    EXPECT_EQ(host().ask(CanHost::request({0x05, 0x80, 0x3C, 0x2B, 0x1A, 0x00})), Frames{fromNode({0x05, 0x05})});
    EXPECT_EQ(host().ask(CanHost::request({0x05, 0x09, 0x3C, 0x2B, 0x1A, 0x00})),
              (Frames{fromNode({0x05, 0x09}), fromNode({0x00, 0x09, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00})}));
    // This extended id is one higher than the node's, so there is no answer and the id stays 9.
    EXPECT_EQ(host().ask(CanHost::request({0x05, 0x0A, 0x3D, 0x2B, 0x1A, 0x00})), Frames{});
    EXPECT_EQ(node(0).nodeId, 9);
}

TEST_F(NodeLifecycle, ClearedNodeIdTakesEffectAtTheRestart) {
    start(R"([{ "nodeId": 5, "extendedId": "0x1A2B3C", "uniqueId": "0x0102030405", "restartMs": 5 }])");
    // Sub-command 2 deletes parameter 7, where the node id is kept. The node still answers as 5
    // here and in the next acknowledgement; only the announcement after the restart shows 0.
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x05, 0x02, 0x07})), Frames{fromNode({0x01, 0x05, 0x02, 0x07})});
    EXPECT_EQ(host().ask(CanHost::request({0x21, 0x05})),
              (Frames{fromNode({0x21, 0x05, 0x01}), fromNode({0x06, 0x00, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00})}));
    EXPECT_EQ(node(0).nodeId, 0);
}

TEST_F(NodeLifecycle, NodeFallsSilentInTheMiddleOfItsDownloadUntilToldToAnswer) {
    start(bootNode(R"(, "faults": { "silentAfterBytes": 24 })").c_str());
    const Bytes image = firmwareImage("4.0", 60);
    // The first window is acknowledged; the frame that brings the download to 24 bytes is not.
    EXPECT_EQ(download(2, image),
              (Frames{fromNode({0x10, 0x05, 0x01, 0x0C, 0x00}), fromNode({0x12, 0x05, 0x01, 0x0C, 0x00})}));
    EXPECT_EQ(host().ask(CanHost::request({0x02, 0x05})), Frames{});
    NodeState state = node(0);
    EXPECT_EQ(state.requests.size(), 6u);  // start, four data frames, unique id: all heard
    // Without a finish the partial image is not stored.
    EXPECT_EQ(state.images.count(2), 0u);
    EXPECT_EQ(state.mode, NodeMode::BootLoader);

    // Answering again, with the knob spent: a whole download goes through.
    loop_.call([&] { proxy_->bus().node(0).faults().silent = false; });
    Frames expected = {fromNode({0x10, 0x05, 0x01, 0x0C, 0x00})};
    // The 60 bytes fill five windows of 12 exactly, so the last data frame is acknowledged too.
    for (int i = 0; i < 5; ++i) {
        expected.push_back(fromNode({0x12, 0x05, 0x01, 0x0C, 0x00}));
    }
    expected.push_back(fromNode({0x13, 0x05, 0x01}));
    EXPECT_EQ(download(2, image), expected);
    EXPECT_EQ(node(0).images.at(2), image);
}

TEST_F(NodeLifecycle, FaultKnobs) {
    struct Case {
        const char* name;
        std::string faults;
        CanFrame request;
        Frames replies;
    };
    const std::vector<Case> cases = {
        {"refused boot loader",
         R"("refuseBootloader": true)",
         CanHost::request({0x20, 0x05}),
         {fromNode({0x20, 0x05, 0x00})}},
        {"refused application",
         R"("refuseApplication": true)",
         CanHost::request({0x21, 0x05}),
         {fromNode({0x21, 0x05, 0x00})}},
        {"refused download",
         R"("refuseDownload": true)",
         CanHost::request({0x10, 0x05, 0x02}),
         {fromNode({0x10, 0x05, 0x00, 0x00, 0x00})}},
        {"short start acknowledgement",
         R"("shortStartAck": true)",
         CanHost::request({0x10, 0x05, 0x02}),
         {fromNode({0x10, 0x05, 0x01, 0x0C})}},
        {"silent", R"("silent": true)", CanHost::request({0x02, 0x05}), {}},
        {"flooding", R"("flood": 2)", CanHost::request({0x02, 0x05}),
         Frames(3, fromNode({0x02, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new node, and the old loop thread must be joined first: assigning to a
        // thread that is still joinable would end the program. On the first pass there is nothing
        // to stop.
        stopBench();
        start(bootNode(R"(, "faults": {)" + c.faults + "}").c_str());
        // A flood of 2 means two extra copies, hence three equal frames.
        EXPECT_EQ(host().ask(c.request), c.replies);
        // The request is recorded even when the node refuses it or stays silent.
        EXPECT_EQ(node(0).requests.size(), 1u);
    }
}

TEST_F(NodeLifecycle, DownloadFaults) {
    start(bootNode(R"(, "faults": { "refuseDataAfter": 24 })").c_str());
    // The first window ends at 12 bytes and is accepted; the second reaches 24 and is refused with
    // a window of 0, so the helper stops without sending a finish.
    EXPECT_EQ(download(2, firmwareImage("4.0", 60)),
              (Frames{fromNode({0x10, 0x05, 0x01, 0x0C, 0x00}), fromNode({0x12, 0x05, 0x01, 0x0C, 0x00}),
                      fromNode({0x12, 0x05, 0x00, 0x00, 0x00})}));
    EXPECT_EQ(node(0).images.count(2), 0u);

    // The same node, now silent at the finish.
    loop_.call([&] {
        proxy_->bus().node(0).faults().refuseDataAfter.reset();
        proxy_->bus().node(0).faults().silentFinish = true;
    });
    const Frames seen = download(2, firmwareImage("4.0", 40));
    // Of the 40 bytes, 36 fill three windows and the last 4 get no acknowledgement. The finish
    // gets no answer, so the start and three windows are all there is.
    EXPECT_EQ(seen, (Frames{fromNode({0x10, 0x05, 0x01, 0x0C, 0x00}), fromNode({0x12, 0x05, 0x01, 0x0C, 0x00}),
                            fromNode({0x12, 0x05, 0x01, 0x0C, 0x00}), fromNode({0x12, 0x05, 0x01, 0x0C, 0x00})}));
    EXPECT_EQ(node(0).images.count(2), 0u);
}

}  // namespace
}  // namespace bench::testing
