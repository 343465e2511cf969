/*
 * Checks the answers to single requests against two simulated nodes, one in its application and
 * one in its boot loader, so that each request also shows which node must keep quiet. Most tests
 * talk in whole frames; two write raw messages to the line to check the bytes and the handling of
 * malformed input. Replies are collected until the line is quiet, so a surplus answer fails a test
 * just as a missing one does. State is read from the node only after the answers are in.
 */
#include <gtest/gtest.h>

#include "node_bench.hpp"

namespace bench::testing {
namespace {

using Frames = std::vector<CanFrame>;

// The extended ids differ only in their lowest byte, so a request by extended id that went to the
// wrong node would be noticed.
constexpr const char* kTwoNodes = R"([
  { "nodeId": 2, "extendedId": "0x1234", "uniqueId": "0x0000AABBCCDD", "mode": "application",
    "config": { "10": 2365, "128": "0x12345678" }, "versions": { "2": "1.2.3" } },
  { "nodeId": 3, "extendedId": "0x1235", "uniqueId": "0x11", "mode": "boot" }
])";

CanFrame fromA(std::initializer_list<std::uint8_t> bytes) { return CanHost::reply(0x1234, bytes); }
CanFrame fromB(std::initializer_list<std::uint8_t> bytes) { return CanHost::reply(0x1235, bytes); }

class NodeRequests : public NodeBench {
protected:
    void SetUp() override { start(kTwoNodes); }
};

TEST_F(NodeRequests, AnswersAsTheHostExpects) {
    struct Case {
        const char* name;
        CanFrame request;
        Frames replies;
    };
    // Discovery 0x00 is answered by boot loaders and 0x06 by applications, with node field 0x00 or
    // 0x80 reaching every node in that mode. Values travel low byte first: parameter 10 is 2365,
    // or 0x093D, and comes back as 0x3D, 0x09. The 24-character version field takes six frames of
    // four characters, even though 1.2.3 fits in two. An empty reply list means that both nodes
    // must stay silent.
    const std::vector<Case> cases = {
        {"boot loader discovery", CanHost::request({0x00, 0x00}), {fromB({0x00, 0x03, 0x11, 0, 0, 0, 0, 0})}},
        {"application discovery",
         CanHost::request({0x06, 0x00}),
         {fromA({0x06, 0x02, 0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00})}},
        {"broadcast discovery",
         CanHost::request({0x06, 0x80}),
         {fromA({0x06, 0x02, 0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00})}},
        {"discovery of one node in the other mode", CanHost::request({0x06, 0x03}), {}},
        {"discovery of one node", CanHost::request({0x00, 0x03}), {fromB({0x00, 0x03, 0x11, 0, 0, 0, 0, 0})}},
        {"read a 2-byte parameter",
         CanHost::request({0x01, 0x02, 0x00, 0x0A}),
         {fromA({0x01, 0x02, 0x00, 0x0A, 0x3D, 0x09})}},
        {"read a 4-byte parameter",
         CanHost::request({0x01, 0x02, 0x00, 0x80}),
         {fromA({0x01, 0x02, 0x00, 0x80, 0x78, 0x56, 0x34, 0x12})}},
        {"read an absent parameter", CanHost::request({0x01, 0x02, 0x00, 0x05}), {fromA({0x01, 0x02, 0x00, 0x05})}},
        {"read on every node",
         CanHost::request({0x01, 0x80, 0x00, 0x0A}),
         {fromA({0x01, 0x02, 0x00, 0x0A, 0x3D, 0x09}), fromB({0x01, 0x03, 0x00, 0x0A})}},
        {"node id lives in parameter 7",
         CanHost::request({0x01, 0x03, 0x00, 0x07}),
         {fromB({0x01, 0x03, 0x00, 0x07, 0x03, 0x00})}},
        {"unknown configuration sub-command",
         CanHost::request({0x01, 0x02, 0x09, 0x0A}),
         {fromA({0x01, 0x02, 0x09, 0x0A})}},
        {"unique id", CanHost::request({0x02, 0x02}), {fromA({0x02, 0x02, 0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00})}},
        {"version in 4-character frames, the whole field",
         CanHost::request({0x04, 0x02, 0x02}),
         {fromA({0x04, 0x02, 0x02, 0x00, '1', '.', '2', '.'}), fromA({0x04, 0x02, 0x02, 0x01, '3', 0, 0, 0}),
          fromA({0x04, 0x02, 0x02, 0x02, 0, 0, 0, 0}), fromA({0x04, 0x02, 0x02, 0x03, 0, 0, 0, 0}),
          fromA({0x04, 0x02, 0x02, 0x04, 0, 0, 0, 0}), fromA({0x04, 0x02, 0x02, 0x05, 0, 0, 0, 0})}},
        {"version of a load module the node lacks", CanHost::request({0x04, 0x02, 0x07}), {}},
        {"LED by extended id", CanHost::request({0x30, 0x35, 0x12, 0x00, 0x00}), {fromB({0x30, 0x03, 0x01})}},
        {"LED for nobody", CanHost::request({0x30, 0x99, 0x12, 0x00, 0x00}), {}},
        {"download in the application is refused",
         CanHost::request({0x10, 0x02, 0x02}),
         {fromA({0x10, 0x02, 0x00, 0x00, 0x00})}},
        {"data without a download is refused",
         CanHost::request({0x12, 0x03, 1, 2}),
         {fromB({0x12, 0x03, 0x00, 0x00, 0x00})}},
        {"finish without a download is refused", CanHost::request({0x13, 0x03, 0x02}), {fromB({0x13, 0x03, 0x00})}},
        {"invalidating a running application is refused", CanHost::request({0x14, 0x02}), {fromA({0x14, 0x02, 0x00})}},
        {"another node's request", CanHost::request({0x01, 0x09, 0x00, 0x0A}), {}},
        {"unknown command", CanHost::request({0x77, 0x02}), {}},
        {"too short for a node field", CanHost::request({0x02}), {}},
        {"a reply identifier is no request", CanHost::reply(0x7E5, {0x02, 0x02}), {}},
        {"another standard identifier", CanFrame::make(0x7E4, false, {0x02, 0x02}), {}},
    };
    // The cases share one bench and run in order, so a new case that changes a node's mode, id or
    // memory would affect those after it.
    for (const Case& c : cases) {
        EXPECT_EQ(host().ask(c.request), c.replies) << c.name;
    }
}

TEST_F(NodeRequests, ProxyMessagesByteForByte) {
    // Discovery as the host writes it, and the node's answer as the proxy sends it.
    host().line().send(std::vector<std::uint8_t>{0x82, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x02, 0x06, 0x00});
    // In the answer 0x34, 0x12, 0x00, 0x80 is 0x80001234: the extended id 0x1234 with the extended
    // flag in bit 31.
    EXPECT_EQ(host().line().receive(), (std::vector<std::uint8_t>{0x86, 0, 0, 0, 0x34, 0x12, 0x00, 0x80, 0x08, 0x06,
                                                                  0x02, 0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00}));
}

TEST_F(NodeRequests, MalformedProxyMessagesAreIgnored) {
    const std::vector<std::vector<std::uint8_t>> malformed = {
        {0x83, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x02, 0x06, 0x00},  // another kind
        {0x82, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x03, 0x06, 0x00},  // length beyond the data
        {0x82, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x09, 0x06, 0x00},  // length above 8
        {0x82, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x01, 0x06, 0x00},  // data beyond the length
        {0x82, 0, 0, 0, 0xE5},                                // cut short
    };
    for (const auto& message : malformed) {
        host().line().send(message);
    }
    // Waiting for quiet also gives the proxy time to take in the messages before its counter is
    // read.
    EXPECT_EQ(host().framesUntilQuiet(), Frames{});
    std::size_t ignored = 0;
    loop_.call([&] { ignored = proxy_->ignoredMessages(); });
    // Every malformed message counts once, whatever is wrong with it.
    EXPECT_EQ(ignored, malformed.size());
}

TEST_F(NodeRequests, ConfigurationMemoryWriteAndDelete) {
    // The number of value bytes sets the width: four bytes store 0x11223344 with width 4, and the
    // two bytes of the next write store 0x1234 with width 2.
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x02, 0x01, 0x0B, 0x44, 0x33, 0x22, 0x11})),
              Frames{fromA({0x01, 0x02, 0x01, 0x0B, 0x44, 0x33, 0x22, 0x11})});
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x02, 0x01, 0x0C, 0x34, 0x12})),
              Frames{fromA({0x01, 0x02, 0x01, 0x0C, 0x34, 0x12})});
    // A write without a value is echoed but stores nothing, so 0x0D is missing from the expected
    // memory.
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x02, 0x01, 0x0D})), Frames{fromA({0x01, 0x02, 0x01, 0x0D})});
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x02, 0x02, 0x0A})), Frames{fromA({0x01, 0x02, 0x02, 0x0A})});
    // After the deletion the read comes back without value bytes, just as for a parameter that
    // never existed.
    EXPECT_EQ(host().ask(CanHost::request({0x01, 0x02, 0x00, 0x0A})), Frames{fromA({0x01, 0x02, 0x00, 0x0A})});

    // Parameters 0x07 and 0x80 come from the node's description and must survive the writes around
    // them.
    const ConfigMemory expected = {
        {0x07, {2, 2}}, {0x0B, {0x11223344, 4}}, {0x0C, {0x1234, 2}}, {0x80, {0x12345678, 4}}};
    EXPECT_EQ(node(0).config, expected);
}

TEST_F(NodeRequests, SetUniqueIdAndLedAreRemembered) {
    EXPECT_EQ(host().ask(CanHost::request({0x03, 0x02, 1, 2, 3, 4, 5, 6})),
              Frames{fromA({0x03, 0x02, 1, 2, 3, 4, 5, 6})});
    // One byte is too few for a unique id: the answer carries none, and the id set before stays.
    EXPECT_EQ(host().ask(CanHost::request({0x03, 0x02, 1})), Frames{fromA({0x03, 0x02})});
    // The LED request names the node by its extended id 0x1234. The answer is not compared here;
    // ask is used so that the request has been handled before the state is read.
    host().ask(CanHost::request({0x30, 0x34, 0x12, 0x00, 0x00}));
    const NodeState state = node(0);
    // The six bytes 1 to 6 are read low byte first, so 6 ends up on top.
    EXPECT_EQ(state.uniqueId, 0x060504030201u);
    EXPECT_EQ(state.ledFlashes, 1u);
    // The request that was too short is recorded as well, in the order of arrival.
    EXPECT_EQ(state.requests,
              (Frames{CanHost::request({0x03, 0x02, 1, 2, 3, 4, 5, 6}), CanHost::request({0x03, 0x02, 1}),
                      CanHost::request({0x30, 0x34, 0x12, 0x00, 0x00})}));
}

TEST_F(NodeRequests, EyeDiagramBurstIsAnsweredFrameByFrame) {
    // The ten requests go out without waiting for answers in between, so they can pile up at the
    // proxy.
    for (int i = 0; i < 10; ++i) {
        host().send(CanHost::request({0x06, 0x00}));
    }
    const Frames answers = host().framesUntilQuiet();
    // Ten equal answers show that none was lost or merged; the second node is in its boot loader
    // and does not answer 0x06.
    EXPECT_EQ(answers, Frames(10, fromA({0x06, 0x02, 0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00})));
}

}  // namespace
}  // namespace bench::testing
