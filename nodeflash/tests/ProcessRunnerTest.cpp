#include <gtest/gtest.h>

#include <filesystem>

#include "LineSplitter.h"
#include "ProcessToolRunner.h"
#include "RunFailure.h"

namespace nodeflash {
namespace {

const std::string kStandIn = NODEFLASH_STAND_IN;
// Messages about a run name the program by its file name, while a failed start names the full
// path.
const std::string kName = std::filesystem::path(kStandIn).filename().string();
const std::string kCheckManikin = "; check that the manikin is connected and switched on, then run vardex again";

// Lowers just the standard output cap, so that a test can pass it with a few thousand bytes; the
// other limits keep their defaults.
ToolLimits smallOutputCap() {
    ToolLimits limits;
    limits.outputCap = 1000;
    return limits;
}

// Collects the delivered lines and writes the closing state to end, which stays untouched if
// stream() returns an error. EXPECT is used because ASSERT needs a function that returns void.
std::vector<std::string> streamed(ProcessToolRunner& runner, const ToolArguments& arguments, StreamEnd& end) {
    std::vector<std::string> lines;
    auto result = runner.stream(arguments, [&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(result) << result.error().message;
    if (result) {
        end = *result;
    }
    return lines;
}

TEST(NodeflashProcessRunner, ArgumentsReachTheToolUnchanged) {
    ProcessToolRunner runner(kStandIn);
    // The arguments hold characters a shell would act on. If one were involved, the text would
    // change and "touch x" would create the file checked for below; the empty argument would also
    // be lost.
    auto output = runner.run({"echo-args", "-u./fw/a b;$(touch x)`id`'\"*", "", "--port=3"});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->text, "[-u./fw/a b;$(touch x)`id`'\"*]\n[]\n[--port=3]\n");
    EXPECT_EQ(output->errors, "");
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(NodeflashProcessRunner, WholeOutputKeepsEveryByteAndErrorOutputIsKeptApart) {
    ProcessToolRunner runner(kStandIn);
    auto output = runner.run({"out:a\n\n\tb", "err:said on standard error\n"});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->text, "a\n\n\tb");
    EXPECT_EQ(output->errors, "said on standard error\n");
}

// One failing run and the exact message it has to give. The name becomes part of the test's name,
// so GoogleTest needs it to be unique and made of letters and digits. Cases that leave out limits
// run with the defaults.
struct FailureCase {
    std::string name;
    std::string program;
    ToolArguments arguments;
    std::string message;
    ToolLimits limits{};
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& test, std::ostream* stream) { *stream << test.name; }

class NodeflashProcessFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NodeflashProcessFailures, SayWhatFailedAndWhatToDo) {
    const FailureCase& test = GetParam();
    ProcessToolRunner runner(test.program, test.limits);
    auto output = runner.run(test.arguments);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message, test.message);
}

// Error output is added to a message after "it reported:", with empty lines dropped and later
// lines indented, so "first\nsecond\n\n" becomes two lines. Without error output that part is left
// out, as in the signal case. In the flooding case the runner itself has to end the tool once 1000
// bytes are exceeded.
INSTANTIATE_TEST_SUITE_P(
    Runs, NodeflashProcessFailures,
    ::testing::Values(
        FailureCase{"ExitStatusWithErrorOutput",
                    kStandIn,
                    {"out:{}", "err:busmate: cannot lock", "exit:1"},
                    kName + " out:{} err:busmate: cannot lock exit:1 ended with exit status 1" + kCheckManikin +
                        "\n  it reported: busmate: cannot lock"},
        FailureCase{"SeveralErrorLines",
                    kStandIn,
                    {"err:first\nsecond\n\n", "exit:4"},
                    kName + " err:first\nsecond\n\n exit:4 ended with exit status 4" + kCheckManikin +
                        "\n  it reported: first\n  second"},
        FailureCase{"KilledBySignal",
                    kStandIn,
                    {"out:{}", "raise:9"},
                    kName + " out:{} raise:9 ended with signal SIGKILL" + kCheckManikin},
        FailureCase{"ProgramMissing",
                    "/nonexistent/cmd-busmate",
                    {"--discover"},
                    "cannot start /nonexistent/cmd-busmate: No such file or directory; check that cmd-busmate is "
                    "installed in cmd-busmate/bin beside nodeflash and can be executed"},
        FailureCase{"WritesTooMuch",
                    kStandIn,
                    {"flood-out:100000000", "sleep"},
                    kName + " flood-out:100000000 sleep wrote more than 1000 bytes on its standard output and " +
                        "was stopped" + kCheckManikin,
                    smallOutputCap()}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(NodeflashSupervisedRun, ErrorOutputIsKeptUpToItsCapAndTheRestDrained) {
    ToolLimits limits;
    limits.errorCap = 1000;
    std::string output;
    // Error output over its cap is cut and not treated as a failure, unlike standard output. The
    // rest still has to be read: 200,000 bytes are more than a pipe usually holds, so a tool
    // nobody reads from would block and never reach "done".
    const RunEnd end = runSupervised(kStandIn, {"flood-err:200000", "out:done"}, limits,
                                     [&output](std::string_view bytes) { output.append(bytes); });
    EXPECT_TRUE(end.succeeded());
    EXPECT_EQ(end.errorOutput, std::string(1000, 'x'));
    EXPECT_EQ(output, "done");
}

TEST(NodeflashProcessRunner, StreamDeliversEveryLineAndExplainsAnUnorderlyEnd) {
    ProcessToolRunner runner(kStandIn);
    StreamEnd end;
    // The text "last" has no line break and arrives when the output ends. An exit status other
    // than 0 does not make stream() return an error; it is described in end.problem, after the
    // lines were delivered.
    EXPECT_EQ(streamed(runner, {"out:{ \"update\" : 10 }\n{ \"update\" : 20 }\n", "out:last", "exit:3"}, end),
              (std::vector<std::string>{"{ \"update\" : 10 }", "{ \"update\" : 20 }", "last"}));
    EXPECT_EQ(end.problem, kName + " out:{ \"update\" : 10 }\n{ \"update\" : 20 }\n out:last exit:3 ended with " +
                               "exit status 3" + kCheckManikin);

    // The same end object is used again, so an orderly run has to replace the earlier problem with
    // an empty one.
    EXPECT_EQ(streamed(runner, {"out:{ \"update\" : 100 }\n"}, end), std::vector<std::string>{"{ \"update\" : 100 }"});
    EXPECT_EQ(end.problem, "");
}

TEST(NodeflashProcessRunner, StreamEndsWhenTheToolIsKilledOrCannotStart) {
    struct Case {
        std::string program;
        ToolArguments arguments;
        std::vector<std::string> lines;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {kStandIn,
         {"out:{ \"update\" : 40 }\n", "raise:9", "out:never\n"},
         {"{ \"update\" : 40 }"},
         kName + " out:{ \"update\" : 40 }\n raise:9 out:never\n ended with signal SIGKILL" + kCheckManikin},
        // The output up to the cap still arrives, the last piece as a line of its own.
        {kStandIn,
         {"out:{ \"update\" : 10 }\n", "flood-out:5000", "sleep"},
         {"{ \"update\" : 10 }", std::string(1000 - 18, 'x')},
         kName + " out:{ \"update\" : 10 }\n flood-out:5000 sleep wrote more than 1000 bytes on its standard output " +
             "and was stopped" + kCheckManikin},
        {"/nonexistent/cmd-busmate",
         {},
         {},
         "cannot start /nonexistent/cmd-busmate: No such file or directory; check that cmd-busmate is installed in "
         "cmd-busmate/bin beside nodeflash and can be executed"},
    };
    // Each program runs under the 1000-byte cap. Even one that cannot start gives a result with no
    // lines and a problem text, where run() returns an error.
    for (const Case& test : cases) {
        ProcessToolRunner runner(test.program, smallOutputCap());
        StreamEnd end;
        EXPECT_EQ(streamed(runner, test.arguments, end), test.lines) << test.problem;
        EXPECT_EQ(end.problem, test.problem);
    }
}

TEST(NodeflashLineSplitter, CutsLinesAsTheBytesArrive) {
    struct Case {
        std::size_t maxLine;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // With a limit of 3, "abcdefg" is cut into "abc", "def" and "g". A line break right after a
    // full piece ends that piece, so "abc\n" gives one line and no empty one. Lines may span
    // chunks, as "d" and "e\n" give "de", and a carriage return is kept as part of the line.
    const std::vector<Case> cases = {
        {3, {"abcdefg\n\nxyz"}, {"abc", "def", "g", "", "xyz"}},
        {3, {"abc\n"}, {"abc"}},
        {LineSplitter::kMaxLine, {"ab", "c\nd", "e\n", "f"}, {"abc", "de", "f"}},
        {LineSplitter::kMaxLine, {"a\r\n", "\n"}, {"a\r", ""}},
        {LineSplitter::kMaxLine, {}, {}},
    };
    for (const Case& test : cases) {
        std::vector<std::string> lines;
        LineSplitter splitter([&lines](const std::string& line) { lines.push_back(line); }, test.maxLine);
        for (const std::string& chunk : test.chunks) {
            splitter.feed(chunk);
        }
        // Hands over text still waiting without a line break, such as "f" in the third case. When
        // nothing is waiting it adds no line, so empty input gives an empty list.
        splitter.finish();
        EXPECT_EQ(lines, test.lines);
    }
}

}  // namespace
}  // namespace nodeflash
