// Commands whose protocol windows take seconds: discovery, duplicate check, and the
// requests after which a node restarts and must be seen again.
#include <gmock/gmock.h>

#include "ToolOnBench.h"

namespace {

std::string device(int node, const std::string& extendedId, const std::string& uid) {
    return "{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"" + std::to_string(node) + "\",\n\t\t\t\"ExtendedId\" : \"0x" +
           extendedId + "\",\n\t\t\t\"uid\" : \"0x" + uid + "\"\n\t\t}\n\t}\n";
}

using SlowToolCommands = ToolOnBench;

TEST_F(SlowToolCommands, DiscoveryByMode) {
    startBench(twoNodes());
    EXPECT_EQ(tool({"--discoverapp"}).out,
              "{\n\t\"devices\" : [" + device(2, "1234", "aabbccdd") + ",\n" + device(3, "1235", "aabbccde") + "]}\n");
    EXPECT_EQ(tool({"--discover"}).out, "{\n\t\"devices\" : []}\n");
}

// "result" carries the rejoin's alternation flag at the moment the node was seen again,
// which depends on when its answer arrived; "Request" is what callers read.
::testing::Matcher<std::string> enterResult(const std::string& request) {
    auto document = [&](const std::string& result) {
        return "{\n\t\"EnterResult\" : \n\t{\n\t\t\"result\" : \"" + result + "\",\n\t\t\"Request\" : \"" + request +
               "\",\n\t\t\"ExtendedId\" : \"0x1234\"\n\t}\n}\n";
    };
    return ::testing::AnyOf(document("boot"), document("application"));
}

TEST_F(SlowToolCommands, EnterBootLoaderAndApplicationWithRejoin) {
    startBench(twoNodes());
    EXPECT_THAT(tool({"--enterboot", "-n2"}).out, enterResult("boot"));
    EXPECT_EQ(node(0).mode, bench::NodeMode::BootLoader);
    EXPECT_EQ(tool({"--discover"}).out, "{\n\t\"devices\" : [" + device(2, "1234", "aabbccdd") + "]}\n");

    EXPECT_THAT(tool({"--enterapp", "-n2"}).out, enterResult("application"));
    EXPECT_EQ(node(0).mode, bench::NodeMode::Application);
}

TEST_F(SlowToolCommands, NodeIdsAndDuplicates) {
    startBench(twoNodes());
    EXPECT_EQ(tool({"--newnodeid=2", "--extendedid=0x1235"}).out,
              "{\n\t\"responses\" : [\n\t\t{ \"configObject\" : {\n\t\t\t\"NewNodeId\" : \"2\",\n"
              "\t\t\t\"ExtendedId\" : \"0x1235\"}\n}\n]}\n");
    EXPECT_EQ(node(1).nodeId, 2);

    EXPECT_EQ(tool({"--checkduplicate"}).out,
              "{\n\t\"duplicates\": [{\n\t\t\"duplicate\" : {\n\t\t\t\"node\" : \"2\",\n"
              "\t\t\t\"ExtendedId_1\" : \"0x1234\",\n\t\t\t\"ExtendedId_2\" : \"0x1235\"\n\n\t\t}\n\t}\n]\n}\n");

    // Both nodes answer to id 2 now; node 3 (0x1235) keeps it, node 2 (0x1234) is cleared.
    bench_->withNode(0, 1, [](bench::CanNode& n) { n.faults().silent = true; });
    EXPECT_EQ(tool({"--clearnodeid", "-n2"}).out,
              "{\n\t\"ClearResponse\": {\n\t\t\"ExtendedId\": \"0x1234\",\n"
              "\t\t\"NodeIdCleared\": \"success\"\n\t}\n}\n");
    EXPECT_EQ(node(0).config.count(7), 0u);
}

}  // namespace
