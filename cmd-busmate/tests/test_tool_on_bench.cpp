// cmd-busmate against simulated nodes, one process per command; whole outputs compared.
#include <fstream>

#include "HelpText.h"
#include "ToolOnBench.h"

namespace {

const std::string readAnswered =
    "{\n\t\"responses\" : [\n"
    "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ConfigId\" : \"10\",\n"
    "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"2365\",\n\t\t\t\"ValueHex\" : \"0x93d\"\n"
    "\t\t}}\n]}\n";
const std::string noResponses = "{\n\t\"responses\" : [\n\n]}\n";

// value and valueHex go in unquoted, so the caller adds the quotes for a number and passes a bare
// null where there is none. extendedId comes without its 0x, which is added here.
std::string configObject(int node, int parameter, const std::string& extendedId, const std::string& value,
                         const std::string& valueHex)
{
    return "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"" + std::to_string(node) +
           "\",\n\t\t\t\"ConfigId\" : \"" + std::to_string(parameter) + "\",\n\t\t\t\"ExtendedId\" : \"0x" +
           extendedId + "\",\n\t\t\t\"Value\" : " + value + ",\n\t\t\t\"ValueHex\" : " + valueHex + "\n\t\t}}";
}

// Nothing is put between fragments here, so a caller with several must join them with ",\n"
// itself.
std::string responses(const std::string& fragments)
{
    return "{\n\t\"responses\" : [\n" + fragments + "\n]}\n";
}

// SetUp runs before each test, while the commands inside one test share the bench and see each
// other's changes. node(0) is the node with id 2 and extended id 0x1234, node(1) the one with id 3
// and 0x1235.
class ToolCommands : public ToolOnBench {
protected:
    void SetUp() override { startBench(twoNodes()); }
};

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
};

TEST_F(ToolCommands, SingleNodeRequests)
{
    // Octal 012 is 10, which is why that row expects the same report as --read=10. The last row
    // writes 2365, the value the earlier rows already read from parameter 10, so it too can expect
    // readAnswered.
    const CommandCase cases[] = {
        {"read answered", {"-n2", "--read=10"}, readAnswered},
        {"read of a node that is not there", {"-r10", "-n9"}, noResponses},
        {"read of a parameter the node does not hold", {"-r99", "-n3"},
         responses(configObject(3, 99, "1235", "null", "null"))},
        {"node in hexadecimal, parameter in octal", {"--node=0x2", "-r012"}, readAnswered},
        {"unique id", {"--request-uid", "-n2"},
         "{\n\t\"responses\" : [\n{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n"
         "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"uid\" : \"2864434397\"\n\t\t}\n\t}\n\n]}\n"},
        {"version", {"-v", "-n2", "--loadmodule=2"},
         "{\n\t\"responses\" : [\n\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n"
         "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Loadmodule\" : \"2\",\n"
         "\t\t\t\"versionString\" : \"1.2.3\"}}\n]}\n"},
        {"version of a module the node lacks", {"--getversion", "-n3", "--loadmodule=3"}, noResponses},
        {"invalidate refused by a running application", {"--invalidate-app-and-lib", "-n2"},
         "{ \"invalidate\" : \"failure\" }\n\n"},
        {"light", {"--light", "--extendedid=0x1234"}, "{ \"light\" : \"on\" }\n\n"},
        {"light of nobody", {"--light", "--extendedid=0x999"}, "{ \"light\" : \"no response\" }\n\n"},
        {"write runs before discovery", {"--discover", "-w10", "-l2", "-d2365", "-n2"}, readAnswered},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.out, c.out) << c.name;
        // The status stays 0 even when a node is absent or refuses, so a caller learns of such
        // results only from the output.
        EXPECT_EQ(run.status, 0) << c.name;
    }
}

TEST_F(ToolCommands, WritesPutTwoOrFourBytesOnTheWire)
{
    EXPECT_EQ(tool({"-w20", "-l2", "-d0x1234", "-n2"}).out,
              responses(configObject(2, 20, "1234", "\"4660\"", "\"0x1234\"")));
    EXPECT_EQ(tool({"--write=21", "--length=4", "--data=0x11223344", "--node=2"}).out,
              responses(configObject(2, 21, "1234", "\"287454020\"", "\"0x11223344\"")));

    const auto requests = node(0).requests;
    // This has to be an ASSERT: with fewer than two requests, size() - 2 would wrap around and the
    // indexing below would leave the vector. The last two requests belong to the two commands
    // above, in that order.
    ASSERT_GE(requests.size(), 2u);
    const auto& two = requests[requests.size() - 2];
    const auto& four = requests.back();
    // The fourth byte is the parameter and the value follows with its low byte first, so 0x1234
    // becomes 0x34, 0x12. Cutting the data at length also checks that a two-byte write does not go
    // out with four.
    EXPECT_EQ(std::vector<uint8_t>(two.data.begin(), two.data.begin() + two.length),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 20, 0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(four.data.begin(), four.data.begin() + four.length),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 21, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(ToolCommands, DeleteAndReadAll)
{
    // A deleted parameter is reported with nulls, the same form as a read of a parameter the node
    // does not hold.
    EXPECT_EQ(tool({"--delete=10", "-n2"}).out, responses(configObject(2, 10, "1234", "null", "null")));
    EXPECT_FALSE(node(0).config.count(10));

    const auto all = tool({"--readall", "-n3"});
    std::string expected;
    // The expectation is built from the node's own configuration, in its order, without parameters
    // below 2 and without 255. The helper configObject cannot be used, as these entries close
    // their braces on the line of ValueHex.
    for (const auto& [parameter, value] : node(1).config) {
        if (parameter < 2 || parameter == 255)
            continue;
        // The separator goes in front of each entry but the first, so none trails the last one.
        if (!expected.empty())
            expected += ",\n";
        std::ostringstream hex;
        hex << std::hex << value.value;
        expected += "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"3\",\n\t\t\t\"ConfigId\" : \"" +
                    std::to_string(parameter) + "\",\n\t\t\t\"ExtendedId\" : \"0x1235\",\n\t\t\t\"Value\" : \"" +
                    std::to_string(value.value) + "\",\n\t\t\t\"ValueHex\" : \"0x" + hex.str() + "\" }}";
    }
    // Guards the comparison below: if the loop had skipped everything, an empty report would match
    // an empty expectation.
    EXPECT_NE(expected.find("\"ConfigId\" : \"4\""), std::string::npos);
    EXPECT_EQ(all.out, responses(expected));
}

TEST_F(ToolCommands, UniqueIdIsSetInFortyEightBits)
{
    // 0x0102030405 needs 33 bits and is 4328719365 in decimal. Cut to 32 bits it would show as
    // 33752069.
    EXPECT_EQ(tool({"--set-uid=0x0102030405", "-n3"}).out,
              "{\n\t\"responses\" : [\n{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"3\",\n"
              "\t\t\t\"ExtendedId\" : \"0x1235\",\n\t\t\t\"uid\" : \"4328719365\"\n\t\t}\n\t}\n\n]}\n");
    EXPECT_EQ(node(1).uniqueId, 0x0102030405u);

    // This is 2 to the power of 48, the smallest value that no longer fits, and the id set above
    // must remain.
    const ToolRun tooWide = tool({"--set-uid=0x1000000000000", "-n3"});
    EXPECT_EQ(tooWide.out, "\n");  // nothing queued, nothing answered
    EXPECT_EQ(node(1).uniqueId, 0x0102030405u);
}

TEST_F(ToolCommands, ClearApplicationConfiguration)
{
    EXPECT_EQ(tool({"--clear-appcfg", "-n2"}).out,
              "{\n\t\"clear-range\" : {\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n"
              "\t\t\t\"ExtendedId\" : \"0x80001234\"\n\t\t},\n\t\t\"cleared\": [128,130]\n\t}\n}\n\n");
    // Parameter 10 lies outside the cleared range and has to survive. The second run then finds
    // nothing left, which gives a message of its own rather than an empty list.
    EXPECT_FALSE(node(0).config.count(128));
    EXPECT_TRUE(node(0).config.count(10));
    EXPECT_EQ(tool({"--clear-appcfg", "-n2"}).out, "{ \"clear-range\" : \"no appcfg to delete\" }\n\n");

    const ToolRun broadcast = tool({"--clear-appcfg", "-n128"});
    EXPECT_EQ(broadcast.out, "\n");
    EXPECT_EQ(broadcast.err, "node id 128 not allowed for this function\n");
    EXPECT_EQ(broadcast.status, 0);
}

TEST_F(ToolCommands, HelpPortHintAndPortIni)
{
    // A read that names no node prints the help, just like an empty command line.
    EXPECT_EQ(tool({"--read=10"}).out, helpText() + "\n");
    EXPECT_EQ(tool({}).out, helpText() + "\n");

    const ToolRun hint = toolWithoutPort({"-r10", "-n2"});
    EXPECT_EQ(hint.out, "--port=# (e.g. --port=15 for COM15)\n");
    EXPECT_EQ(hint.status, 0);

    // The file makes the same command find its port, so the hint has to be checked before it
    // exists.
    std::ofstream(workDir_ / "port.ini") << "--port=" << bench_->portPath(0).string() << "\n";
    EXPECT_EQ(toolWithoutPort({"-r10", "-n2"}).out, readAnswered);
}

TEST_F(ToolCommands, BadNumbersAndMissingPort)
{
    // Here the message goes to stderr and stdout stays empty. --set-uid=5 holds a valid number but
    // names no node, and unlike --read=10 above it ends with status 2 instead of the help.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-r10", "-nabc"}, {"-r10", "--node="}, {"--set-uid=5"}, {"--eye=x"}}) {
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.out, "") << arguments[0];
        EXPECT_NE(run.err.find("cmd-busmate: "), std::string::npos) << arguments[0];
    }

    // runTool is called directly so that the port is the one given here. A port that cannot be
    // opened is reported on stdout, followed by the empty response list, and the status is still
    // 0.
    const ToolRun absent = runTool(CMD_BUSMATE_PATH, {"--port=/nonexistent/ttyACM9", "-r10", "-n2"},
                                   workDir_.string());
    EXPECT_EQ(absent.out, "Error opening /nonexistent/ttyACM9: No such file or directory\n" + noResponses);
    EXPECT_EQ(absent.status, 0);
}

class ToolDownload : public ToolOnBench {
protected:
    void SetUp() override
    {
        startBench(nlohmann::json::parse(R"([
          { "nodeId": 4, "extendedId": "0x4444", "uniqueId": 1, "mode": "boot", "window": 12,
            "config": { "4": 44 } } ])"));
    }
};

TEST_F(ToolDownload, ProgressLinesAndExactImage)
{
    // The factor 7 is odd, so the byte values first repeat after 256 bytes. Within these 120 each
    // byte differs, and a swapped or repeated piece shows up in the comparison.
    std::vector<uint8_t> image(120);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    // A shell would split this name at the blanks and the semicolon and expand $(x), so the test
    // passes only if the name reaches the tool as one unchanged argument.
    const auto file = workDir_ / "image with spaces;$(x).bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));

    const ToolRun run = tool({"--update=" + file.string(), "-n4", "--loadmodule=2"});
    std::string progress;
    for (int percent = 10; percent <= 100; percent += 10)
        progress += "{ \"update\" : " + std::to_string(percent) + " }\n";
    // 100 appears twice: once as the last progress line and once as the closing result, which a
    // blank line follows.
    EXPECT_EQ(run.out, progress + "{ \"update\" : 100 }\n\n");
    EXPECT_EQ(node(0).images[2], image);

    // This node is in boot mode and accepts the invalidation that the running application in
    // ToolCommands refuses.
    EXPECT_EQ(tool({"-i", "-n4"}).out, "{ \"invalidate\" : \"success\" }\n\n");
    EXPECT_EQ(tool({"-umissing.bin", "-n4", "--loadmodule=2"}).out,
              "{ \"error\" : \"failed to open file\" }\n\n");
}

}  // namespace
