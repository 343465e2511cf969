// cmd-busmate against simulated nodes, one process per command; whole outputs compared.
#include <fstream>

#include "HelpText.h"
#include "ToolOnBench.h"

namespace {

// Node 2 holds 2365 in parameter 10. Several commands must give this same text, whichever way
// their numbers are spelled. The last line end comes on top of the document's own text.
const std::string readAnswered =
    "{\n\t\"responses\" : [\n"
    "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ConfigId\" : \"10\",\n"
    "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"2365\",\n\t\t\t\"ValueHex\" : \"0x93d\"\n"
    "\t\t}}\n]}\n";
const std::string noResponses = "{\n\t\"responses\" : [\n\n]}\n";

// Value and valueHex are passed with their quotes included, because a missing value is printed as
// a bare null: "\"4660\"" for a number, "null" for none.
std::string configObject(int node, int parameter, const std::string& extendedId, const std::string& value,
                         const std::string& valueHex) {
    return "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"" + std::to_string(node) + "\",\n\t\t\t\"ConfigId\" : \"" +
           std::to_string(parameter) + "\",\n\t\t\t\"ExtendedId\" : \"0x" + extendedId +
           "\",\n\t\t\t\"Value\" : " + value + ",\n\t\t\t\"ValueHex\" : " + valueHex + "\n\t\t}}";
}

// Several fragments must already be joined by a comma and a line end; nothing is put between them
// here.
std::string responses(const std::string& fragments) { return "{\n\t\"responses\" : [\n" + fragments + "\n]}\n"; }

class ToolCommands : public ToolOnBench {
protected:
    // Each test gets a bench of its own, so a write or delete in one test cannot change what
    // another reads. Commands within one test do share their nodes.
    void SetUp() override { startBench(twoNodes()); }
};

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
};

// The exit status is 0 for each row, even where no node answers or a node refuses: callers have to
// read the outcome from the text.
TEST_F(ToolCommands, SingleNodeRequests) {
    // An absent node gives an empty list, but a present node without the parameter gives an entry
    // with nulls. In the row with octal, 012 is 10, so it must match the plain read. The unique id
    // 0xAABBCCDD is expected in decimal, as 2864434397. The last row asks for a discovery and a
    // write together and expects only the write's answer.
    const CommandCase cases[] = {
        {"read answered", {"-n2", "--read=10"}, readAnswered},
        {"read of a node that is not there", {"-r10", "-n9"}, noResponses},
        {"read of a parameter the node does not hold",
         {"-r99", "-n3"},
         responses(configObject(3, 99, "1235", "null", "null"))},
        {"node in hexadecimal, parameter in octal", {"--node=0x2", "-r012"}, readAnswered},
        {"unique id",
         {"--request-uid", "-n2"},
         "{\n\t\"responses\" : [\n{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n"
         "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"uid\" : \"2864434397\"\n\t\t}\n\t}\n\n]}\n"},
        {"version",
         {"-v", "-n2", "--loadmodule=2"},
         "{\n\t\"responses\" : [\n\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n"
         "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Loadmodule\" : \"2\",\n"
         "\t\t\t\"versionString\" : \"1.2.3\"}}\n]}\n"},
        {"version of a module the node lacks", {"--getversion", "-n3", "--loadmodule=3"}, noResponses},
        {"invalidate refused by a running application",
         {"--invalidate-app-and-lib", "-n2"},
         "{ \"invalidate\" : \"failure\" }\n\n"},
        {"light", {"--light", "--extendedid=0x1234"}, "{ \"light\" : \"on\" }\n\n"},
        {"light of nobody", {"--light", "--extendedid=0x999"}, "{ \"light\" : \"no response\" }\n\n"},
        {"write runs before discovery", {"--discover", "-w10", "-l2", "-d2365", "-n2"}, readAnswered},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
    }
}

// The answers show the value the node holds after the write, in both notations: 0x1234 is 4660 and
// 0x11223344 is 287454020.
TEST_F(ToolCommands, WritesPutTwoOrFourBytesOnTheWire) {
    EXPECT_EQ(tool({"-w20", "-l2", "-d0x1234", "-n2"}).out,
              responses(configObject(2, 20, "1234", "\"4660\"", "\"0x1234\"")));
    EXPECT_EQ(tool({"--write=21", "--length=4", "--data=0x11223344", "--node=2"}).out,
              responses(configObject(2, 21, "1234", "\"287454020\"", "\"0x11223344\"")));

    // node() returns a copy of the state, so the requests are kept in a local that the references
    // below can point into.
    const auto requests = node(0).requests;
    // Stops the test here if fewer than two requests were recorded; otherwise size() - 2 would
    // wrap round and index far outside the vector.
    ASSERT_GE(requests.size(), 2u);
    const auto& two = requests[requests.size() - 2];
    const auto& four = requests.back();
    // Only the first length bytes belong to the message. The parameter number stands fourth and
    // the value follows with its low byte first, so 0x1234 becomes 0x34, 0x12 and the message is
    // six bytes long.
    EXPECT_EQ(std::vector<uint8_t>(two.data.begin(), two.data.begin() + two.length),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 20, 0x34, 0x12}));
    // With --length=4 the same layout carries four value bytes, which makes eight in all.
    EXPECT_EQ(std::vector<uint8_t>(four.data.begin(), four.data.begin() + four.length),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 21, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(ToolCommands, DeleteAndReadAll) {
    // A successful delete is answered like a read of a parameter that is not there, so the node's
    // own configuration is checked as well.
    EXPECT_EQ(tool({"--delete=10", "-n2"}).out, responses(configObject(2, 10, "1234", "null", "null")));
    EXPECT_FALSE(node(0).config.count(10));

    const auto all = tool({"--readall", "-n3"});
    // The expected list is built from what the simulated node really holds, in the order of its
    // configuration, instead of repeating the values given at the start.
    std::string expected;
    for (const auto& [parameter, value] : node(1).config) {
        // Parameters 0, 1 and 255 are not part of what the command reports, so they are left out
        // even if the node holds them.
        if (parameter < 2 || parameter == 255) continue;
        if (!expected.empty()) expected += ",\n";
        std::ostringstream hex;
        hex << std::hex << value.value;
        // configObject() does not fit here, because entries of a full read close on the line of
        // ValueHex.
        expected += "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"3\",\n\t\t\t\"ConfigId\" : \"" +
                    std::to_string(parameter) + "\",\n\t\t\t\"ExtendedId\" : \"0x1235\",\n\t\t\t\"Value\" : \"" +
                    std::to_string(value.value) + "\",\n\t\t\t\"ValueHex\" : \"0x" + hex.str() + "\" }}";
    }
    // Without this check an empty configuration would make the comparison below pass on an empty
    // list.
    EXPECT_NE(expected.find("\"ConfigId\" : \"4\""), std::string::npos);
    EXPECT_EQ(all.out, responses(expected));
}

TEST_F(ToolCommands, UniqueIdIsSetInFortyEightBits) {
    // 0x0102030405 is 4328719365, just above what 32 bits can hold, so a cut to that width would
    // show in both the answer and the node.
    EXPECT_EQ(tool({"--set-uid=0x0102030405", "-n3"}).out,
              "{\n\t\"responses\" : [\n{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"3\",\n"
              "\t\t\t\"ExtendedId\" : \"0x1235\",\n\t\t\t\"uid\" : \"4328719365\"\n\t\t}\n\t}\n\n]}\n");
    // node() takes the position on the bench, not the node id: index 1 is node 3.
    EXPECT_EQ(node(1).uniqueId, 0x0102030405u);

    // This is 2^48, one more than the largest id that fits.
    const ToolRun tooWide = tool({"--set-uid=0x1000000000000", "-n3"});
    EXPECT_EQ(tooWide.out, "");  // refused before anything is sent
    EXPECT_EQ(tooWide.err,
              "cmd-busmate: --set-uid= must be a number from 0 to 281474976710655 (0xffffffffffff), "
              "got \"0x1000000000000\"\n");
    EXPECT_EQ(tooWide.status, 2);
    // The id from the first command must still be there after the refusal.
    EXPECT_EQ(node(1).uniqueId, 0x0102030405u);
}

TEST_F(ToolCommands, ClearApplicationConfiguration) {
    // Of node 2's parameters only 128 and 130 are cleared. The extended id is printed as
    // 0x80001234 although the node was set up with 0x1234.
    EXPECT_EQ(tool({"--clear-appcfg", "-n2"}).out,
              "{\n\t\"clear-range\" : {\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n"
              "\t\t\t\"ExtendedId\" : \"0x80001234\"\n\t\t},\n\t\t\"cleared\": [128,130]\n\t}\n}\n\n");
    EXPECT_FALSE(node(0).config.count(128));
    // Parameter 10 lies outside the cleared range and must survive.
    EXPECT_TRUE(node(0).config.count(10));
    // The first run left nothing to clear, so the same command now gives the other text.
    EXPECT_EQ(tool({"--clear-appcfg", "-n2"}).out, "{ \"clear-range\" : \"no appcfg to delete\" }\n\n");

    // Id 128 is turned down for this command. The reason goes to standard error, standard output
    // holds only the line end, and the status is still 0.
    const ToolRun broadcast = tool({"--clear-appcfg", "-n128"});
    EXPECT_EQ(broadcast.out, "\n");
    EXPECT_EQ(broadcast.err, "node id 128 not allowed for this function\n");
    EXPECT_EQ(broadcast.status, 0);
}

TEST_F(ToolCommands, HelpPortHintAndPortIni) {
    // A read that names no node gets the help text, and so does a run given nothing but the port
    // that tool() adds.
    EXPECT_EQ(tool({"--read=10"}).out, helpText() + "\n");
    EXPECT_EQ(tool({}).out, helpText() + "\n");

    // This must run before port.ini is written, since both runs share a working directory and the
    // file would supply the port.
    const ToolRun hint = toolWithoutPort({"-r10", "-n2"});
    EXPECT_EQ(hint.out, "--port=# (e.g. --port=15 for COM15)\n");
    EXPECT_EQ(hint.status, 0);

    // The same arguments that just led to the hint now reach the node.
    std::ofstream(workDir_ / "port.ini") << "--port=" << bench_->portPath(0).string() << "\n";
    EXPECT_EQ(toolWithoutPort({"-r10", "-n2"}).out, readAnswered);
}

TEST_F(ToolCommands, BadNumbersAndMissingPort) {
    // Besides unreadable and empty numbers, the list has --set-uid=5, whose number is good but
    // which names no node. It is refused with status 2, whereas a read without a node prints the
    // help.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"-r10", "-nabc"}, {"-r10", "--node="}, {"--set-uid=5"}, {"--eye=x"}}) {
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.out, "") << arguments[0];
        EXPECT_NE(run.err.find("cmd-busmate: "), std::string::npos) << arguments[0];
    }

    // A port that cannot be opened does not count as a wrong argument: the system's error and an
    // empty list go to standard output, the advice goes to standard error, and the status is 0.
    const ToolRun absent = toolWithoutPort({"--port=/nonexistent/ttyACM9", "-r10", "-n2"});
    EXPECT_EQ(absent.out, "Error opening /nonexistent/ttyACM9: No such file or directory\n" + noResponses);
    EXPECT_EQ(absent.err,
              "cmd-busmate: there is no serial port /nonexistent/ttyACM9. Connect the manikin and give "
              "its port: a COM number or the device path, e.g. /dev/ttyACM0.\n");
    EXPECT_EQ(absent.status, 0);
}

// Numbers too large for their field must be refused, not cut. Reduced to eight bits, 384 would
// become 128, 266 would become 10 and 300 would become 44; reduced to sixteen, 70000 would become
// 4464. The limit for -d comes from -l, even when -d is given first.
TEST_F(ToolCommands, NumbersOutsideTheirFieldSendNothing) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-r10", "-n384"}, "cmd-busmate: -n must be a number from 0 to 255, got \"384\"\n"},
        {{"-w266", "-l2", "-d1", "-n2"}, "cmd-busmate: -w must be a number from 0 to 255, got \"266\"\n"},
        {{"--newnodeid=300", "--extendedid=0x1234"},
         "cmd-busmate: --newnodeid= must be a number from 0 to 255, got \"300\"\n"},
        {{"-d70000", "-l2", "-w10", "-n2"}, "cmd-busmate: -d must be a number from 0 to 65535, got \"70000\"\n"},
        {{"-w10", "-l3", "-d1", "-n2"}, "cmd-busmate: -l must be 2 or 4, got \"3\"\n"},
        {{"--eye=1", "--busload=0"}, "cmd-busmate: --busload= must be a number from 1 to 255, got \"0\"\n"},
    };
    // Counted beforehand so that requests already recorded do not matter, only new ones.
    const auto requestsBefore = node(0).requests.size();
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(node(0).requests.size(), requestsBefore) << "nothing may reach the bus";
    // A parameter number of 266 cut to eight bits would have overwritten parameter 10 with 1.
    EXPECT_EQ(node(0).config.at(10).value, 2365u);

    // The two neighbours of the allowed range from 1 to 255.
    for (const std::string port : {"256", "0"}) {
        const ToolRun run = toolWithoutPort({"--port=" + port, "-r10", "-n2"});
        EXPECT_EQ(run.status, 2) << port;
        EXPECT_EQ(run.out, "") << port;
        EXPECT_EQ(run.err,
                  "cmd-busmate: --port= must be a COM number from 1 to 255 or a device path such as "
                  "/dev/ttyACM0, got \"" +
                      port + "\"\n");
    }
    // The same rule holds for a port read from the file, and the message then names port.ini as
    // its source.
    std::ofstream(workDir_ / "port.ini") << "--port=300\n";
    const ToolRun fromIni = toolWithoutPort({"-r10", "-n2"});
    EXPECT_EQ(fromIni.status, 2);
    EXPECT_EQ(fromIni.err,
              "cmd-busmate: --port= (in port.ini) must be a COM number from 1 to 255 or a device path "
              "such as /dev/ttyACM0, got \"300\"\n");
}

TEST_F(ToolCommands, FileGivenAsThePortIsLeftUntouched) {
    const auto firmware = workDir_ / "firmware.bin";
    // Bytes outside plain text make sure the comparison at the end covers binary content.
    const std::string image = "\x01\x02image bytes\xff";
    std::ofstream(firmware, std::ios::binary) << image;
    std::ofstream(workDir_ / "port.ini") << "--port=firmware.bin\n";
    // The file is named once on the command line and once through port.ini. Both runs are finished
    // before the first check.
    for (const ToolRun& run :
         {toolWithoutPort({"--port=firmware.bin", "--discover"}), toolWithoutPort({"-r10", "-n2"})}) {
        // Only the first line is compared, because what follows depends on the command: one run
        // discovers, the other reads.
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
                  "Error opening firmware.bin: Inappropriate ioctl for device\n");
        EXPECT_EQ(run.err,
                  "cmd-busmate: firmware.bin is not a serial port (not a terminal device) and was left "
                  "untouched. Give the manikin's port: a COM number or the device path, e.g. /dev/ttyACM0.\n");
        EXPECT_EQ(run.status, 0);
    }
    // Reading the file back shows that the attempts to open it neither emptied it nor wrote to it.
    std::ifstream in(firmware, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), image);
}

class ToolNodeTexts : public ToolOnBench {
protected:
    // The JSON parser turns these escapes into real characters: module 2 holds quotes, the control
    // byte 0x01 and a final backslash, and module 3 holds U+00FF, stored as the two UTF-8 bytes
    // 0xC3 0xBF.
    void SetUp() override {
        startBench(nlohmann::json::parse(R"([
          { "nodeId": 2, "extendedId": "0x1234", "uniqueId": 1, "mode": "application",
            "versions": { "2": "1.2\", \"x\" : \"\u0001\\", "3": "1.0.\u00ff" } } ])"));
    }
};

TEST_F(ToolNodeTexts, VersionTextCannotBreakOutOfItsQuotes) {
    // Each row gives the text twice: printed is the escaped form on standard output, parsed is
    // what a JSON reader must get back from it.
    const struct {
        const char* module;
        std::string printed;
        std::string parsed;
    } cases[] = {
        {"2", "1.2\\\", \\\"x\\\" : \\\"\\u0001\\\\", "1.2\", \"x\" : \"\x01\\"},
        {"3", "1.0.\xC3\xBF", "1.0.\xC3\xBF"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool({"-v", "-n2", std::string("--loadmodule=") + c.module});
        EXPECT_EQ(run.out,
                  "{\n\t\"responses\" : [\n\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n"
                  "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Loadmodule\" : \"" +
                      std::string(c.module) + "\",\n\t\t\t\"versionString\" : \"" + c.printed + "\"}}\n]}\n");
        // Parsing proves what the text comparison cannot, that the output is still one well-formed
        // document and that undoing the escapes restores the node's text.
        const auto document = nlohmann::json::parse(run.out);
        ASSERT_EQ(document["responses"].size(), 1u);
        EXPECT_EQ(document["responses"][0]["versionObject"]["versionString"], c.parsed);
    }
}

class ToolDownload : public ToolOnBench {
protected:
    void SetUp() override {
        startBench(nlohmann::json::parse(R"([
          { "nodeId": 4, "extendedId": "0x4444", "uniqueId": 1, "mode": "boot", "window": 12,
            "config": { "4": 44 } } ])"));
    }
};

TEST_F(ToolDownload, ProgressLinesAndExactImage) {
    // The 120 bytes make every ten percent exactly 12 bytes.
    std::vector<uint8_t> image(120);
    // Stepping by 7 modulo 256 gives 120 different values, starting 1, 8, 15, so a lost, repeated
    // or swapped block cannot go unnoticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    // The name holds a space and characters special to a shell. It reaches the tool as one
    // argument, because runTool starts the program directly.
    const auto file = workDir_ / "image with spaces;$(x).bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const ToolRun run = tool({"--update=" + file.string(), "-n4", "--loadmodule=2"});
    std::string progress;
    for (int percent = 10; percent < 100; percent += 10)
        progress += "{ \"update\" : " + std::to_string(percent) + " }\n";
    // 100 comes only with the node's acceptance of the finish.
    EXPECT_EQ(run.out, progress + "{ \"update\" : 100 }\n\n");
    EXPECT_EQ(run.err, "");
    // The image is filed under 2, the number given with --loadmodule.
    EXPECT_EQ(node(0).images[2], image);

    // An empty image would leave the node without firmware: refused before the port is opened.
    std::ofstream(workDir_ / "empty.bin", std::ios::binary).flush();
    // The bare file name is resolved in the working directory the tool is started in.
    const ToolRun empty = tool({"-uempty.bin", "-n4", "--loadmodule=2"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err,
              "cmd-busmate: the firmware file empty.bin is empty; nothing was sent. Give a complete "
              "firmware file.\n");
    // The refused update must leave the earlier image in place.
    EXPECT_EQ(node(0).images[2], image);

    // This node is in its boot loader and accepts the request that a node running its application
    // refuses.
    EXPECT_EQ(tool({"-i", "-n4"}).out, "{ \"invalidate\" : \"success\" }\n\n");
    // A file that cannot be read gives an error object on standard output and the advice on
    // standard error.
    const ToolRun missing = tool({"-umissing.bin", "-n4", "--loadmodule=2"});
    EXPECT_EQ(missing.out, "{ \"error\" : \"failed to open file\" }\n\n");
    EXPECT_EQ(missing.err,
              "cmd-busmate: cannot read the firmware file missing.bin; check its name and that this user "
              "may read it. Nothing was sent to the node.\n");
}

}  // namespace

namespace {

class ToolDownloadFailures : public ToolOnBench {
protected:
    // Each node fails at a different step: node 4 never answers the finish, node 5 runs its
    // application and does not accept the start, and node 6 refuses data after 24 bytes.
    void SetUp() override {
        startBench(nlohmann::json::parse(R"([
          { "nodeId": 4, "extendedId": "0x4444", "uniqueId": 1, "mode": "boot", "window": 12,
            "faults": { "silentFinish": true } },
          { "nodeId": 5, "extendedId": "0x5555", "uniqueId": 2, "mode": "application", "window": 12 },
          { "nodeId": 6, "extendedId": "0x6666", "uniqueId": 3, "mode": "boot", "window": 12,
            "faults": { "refuseDataAfter": 24 } } ])"));
    }
};

TEST_F(ToolDownloadFailures, FailedDownloadNeverShowsCompletionAndSaysWhy) {
    const auto file = workDir_ / "image.bin";
    std::ofstream(file, std::ios::binary) << std::string(120, '\x42');
    // The expected progress follows from the 120 bytes of the image. Node 6 takes 24 of them,
    // which is 20 percent, so its lines stop at 20; node 4 takes them all but shows no 100,
    // because that line needs the accepted finish; node 5 shows none.
    const struct {
        const char* node;
        std::string out;
        std::string err;
    } cases[] = {
        {"-n4",
         "{ \"update\" : 10 }\n{ \"update\" : 20 }\n{ \"update\" : 30 }\n{ \"update\" : 40 }\n{ \"update\" : 50 }\n"
         "{ \"update\" : 60 }\n{ \"update\" : 70 }\n{ \"update\" : 80 }\n{ \"update\" : 90 }\n\n",
         "cmd-busmate: the download into node 4 was not accepted at its end: the node refused or did not answer the "
         "finish request. Run the update again.\n"},
        {"-n5", "\n",
         "cmd-busmate: the download into node 5 did not start: the node did not accept it. Nothing was written; put "
         "the node into its boot loader (--enterboot) and run the update again.\n"},
        {"-n6", "{ \"update\" : 10 }\n{ \"update\" : 20 }\n\n",
         "cmd-busmate: the download into node 6 broke off: the node stopped accepting data. Its firmware for this "
         "module is incomplete; run the update again.\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool({"--update=" + file.string(), c.node, "--loadmodule=2"});
        EXPECT_EQ(run.out, c.out) << c.node;
        EXPECT_EQ(run.err, c.err) << c.node;
        // A failed download also ends with status 0, so a caller has to look for the missing 100
        // or read standard error.
        EXPECT_EQ(run.status, 0) << c.node;
    }
}

}  // namespace
