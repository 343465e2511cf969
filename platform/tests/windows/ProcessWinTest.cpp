// Child programs on Windows: quoting that survives the child's own parsing, output into a
// file, end requests and killing, and the supervised run's output and limits.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Environment.h"
#include "platform/PathText.h"
#include "platform/PrivateFile.h"
#include "platform/RunChild.h"
#include "platform/SupervisedRun.h"
#include "platform/WindowsCommandLine.h"

namespace {

using namespace std::chrono_literals;

// Builds the full path in the system folder, so the program is not looked up along a search path.
std::string systemProgram(const std::string& name) {
    wchar_t folder[MAX_PATH] = {};
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(folder).string() + "\\" + name;
}

// The child program has to be built into the same folder as the test program.
std::string testChild() { return platform::executableFolder() + "\\platform_windows_test_child.exe"; }

// A file that takes one child's output. The child writes through fd(), then lines() closes the
// writing side and reads the text back, so the descriptor must not be handed out after lines().
// The file is removed with the object, also when an assertion ends the test early.
class OutputFile {
public:
    OutputFile() {
        // The running test's name makes the file its own. current_test_info() is null outside a
        // test, so an OutputFile can only be made inside one.
        const std::string path = platform::temporaryFolder().path + "\\platform-win-test-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".out";
        // std::get throws if the file could not be created, so a test does not go on without its
        // output file.
        file_.emplace(std::get<platform::PrivateFile>(platform::PrivateFile::create(path)));
    }
    ~OutputFile() { file_->remove(); }
    int fd() const { return file_->fd(); }
    std::vector<std::string> lines() {
        file_->closeForWriting();
        // A failed read becomes a visible line, which then shows up in the failed comparison.
        return file_->readLines().value_or(std::vector<std::string>{"<unreadable>"});
    }

private:
    std::optional<platform::PrivateFile> file_;
};

TEST(ProcessWin, ArgumentsReachTheChildExactlyAsGiven) {
    OutputFile output;
    // Each argument tries one quoting rule: a space needs quotes, an inner quote needs escaping,
    // an empty argument must not vanish, and a trailing backslash must not swallow the closing
    // quote. The child puts brackets around each, so the empty one shows as [].
    const platform::ChildOutcome outcome = platform::runChild(
        {.program = testChild(),
         .arguments = {"print-arguments", "plain", "with space", "quote\"inside", "", "trailing\\", "é ü"},
         .outputFd = output.fd()});
    ASSERT_TRUE(outcome.succeeded()) << outcome.error;
    EXPECT_EQ(output.lines(), (std::vector<std::string>{"[plain][with space][quote\"inside][][trailing\\][é ü]"}));
}

// A command quoted for cmd.exe, as the rescue advice prints it, run by cmd.exe.
TEST(ProcessWin, ACommandQuotedForCmdReachesTheProgramAsGiven) {
    // These hold characters that cmd.exe treats as operators, escapes or separators, such as & | ^
    // ( ) = , and ;. The quoting has to work for cmd.exe first and for the child's own parsing
    // after that.
    const std::vector<std::string> arguments = {"dfu-write",
                                                "C:\\Program Files\\Vardex\\adult.dfu",
                                                "C:\\fw&more\\it's (1).dfu",
                                                "a|b^c",
                                                "x=1,y;z",
                                                "--port",
                                                "Port_#0001.Hub_#0001"};
    // The @ keeps cmd.exe from echoing the command into the output, where a single line is
    // expected.
    std::string line(1, '@');
    line.append(platform::quoteCmdArgument(testChild())).append(" print-arguments");
    std::string expected;
    for (const std::string& argument : arguments) {
        line.append(1, ' ').append(platform::quoteCmdArgument(argument));
        expected.append(1, '[').append(argument).append(1, ']');
    }
    const std::string script = platform::temporaryFolder().path + "\\platform-win-test-cmd.cmd";
    std::ofstream(script, std::ios::binary) << line << "\r\n";
    OutputFile output;
    // /d skips the AutoRun commands a machine may have set up, which could add output, and /c ends
    // cmd.exe after the script.
    const platform::ChildOutcome outcome = platform::runChild(
        {.program = systemProgram("cmd.exe"), .arguments = {"/d", "/c", script}, .outputFd = output.fd()});
    ::DeleteFileA(script.c_str());
    ASSERT_TRUE(outcome.succeeded()) << outcome.error;
    EXPECT_EQ(output.lines(), (std::vector<std::string>{expected}));
}

// In the system's own words, and the folder's problem named when the folder is the cause.
TEST(ProcessWin, AStartThatFailsSaysWhyInTheSystemsWords) {
    const std::string notAProgram = platform::temporaryFolder().path + "\\platform-win-test-not-a-program.exe";
    // The file exists under a program's name but is no executable image, so the failure comes from
    // starting it and not from finding it.
    std::ofstream(notAProgram, std::ios::binary) << "text";
    const platform::ChildOutcome bad = platform::runChild({.program = notAProgram});
    ::DeleteFileA(notAProgram.c_str());
    EXPECT_EQ(bad.kind, platform::ChildOutcome::Kind::NotStarted);
    // "Unknown error" is what the C library says for a number it does not know, as happens when a
    // Windows error code is taken for an errno value.
    EXPECT_EQ(bad.error.find("Unknown error"), std::string::npos) << bad.error;
    // Position 0 means that the message begins with this text; the reason follows the colon.
    EXPECT_EQ(bad.error.find("cannot start " + notAProgram + ": "), 0u) << bad.error;

    // A folder that is there, by a name outside ASCII: the program is the cause, not the folder.
    const std::string folder = platform::temporaryFolder().path + "\\platform-win-test Vardéx";
    // create_directory returns false for a folder that is already there, such as one left by an
    // interrupted run, and that is fine too.
    ASSERT_TRUE(std::filesystem::create_directory(platform::pathOf(folder)) ||
                std::filesystem::is_directory(platform::pathOf(folder)));
    const platform::ChildOutcome noProgram =
        platform::runChild({.program = "C:\\nowhere\\nothing.exe", .workingDirectory = folder});
    std::filesystem::remove(platform::pathOf(folder));
    // The colon directly after the program shows that the folder is not blamed.
    EXPECT_EQ(noProgram.error.find("cannot start C:\\nowhere\\nothing.exe: "), 0u) << noProgram.error;

    // Here the program exists and the folder does not, so the message has to name the folder as
    // well.
    const platform::ChildOutcome noFolder =
        platform::runChild({.program = testChild(), .workingDirectory = "C:\\nowhere\\at all"});
    EXPECT_EQ(noFolder.error.find("cannot start " + testChild() + " in folder C:\\nowhere\\at all: "), 0u)
        << noFolder.error;
    EXPECT_EQ(noFolder.error.find("Unknown error"), std::string::npos) << noFolder.error;

    // "C:\" is 3 characters and 290 more follow, which makes the 293 named in the message.
    std::string deep = "C:\\";
    deep.append(290, 'v');
    const platform::ChildOutcome tooLong = platform::runChild({.program = testChild(), .workingDirectory = deep});
    EXPECT_NE(tooLong.error.find("its path is 293 characters long, more than the 258 Windows allows"),
              std::string::npos)
        << tooLong.error;
}

TEST(ProcessWin, ExitCodeAndWorkingFolderAreTheChildsOwn) {
    OutputFile output;
    const platform::ChildOutcome outcome = platform::runChild(
        {.program = testChild(), .arguments = {"print", "hello", "exit", "7"}, .outputFd = output.fd()});
    // A code other than zero is still a normal end: the kind stays Exited and the code is passed
    // on.
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::Exited);
    EXPECT_EQ(outcome.exitCode, 7);
    EXPECT_EQ(output.lines(), (std::vector<std::string>{"hello"}));
}

TEST(ProcessWin, AProgramThatIsNotThereIsNotStarted) {
    const platform::ChildOutcome outcome = platform::runChild({.program = "C:\\nowhere\\nothing.exe"});
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::NotStarted);
    EXPECT_NE(outcome.error.find("cannot start C:\\nowhere\\nothing.exe"), std::string::npos) << outcome.error;
}

TEST(ProcessWin, AStopRequestReachesTheChildAsItsEndRequest) {
    OutputFile output;
    // The stop is requested from the start. The 60 s limit is far off, so the end cannot be a
    // timeout, and the 20 s grace gives the child time to answer before it would be killed.
    const platform::ChildOutcome outcome =
        platform::runChild({.program = testChild(), .arguments = {"wait-for-end-request"}, .outputFd = output.fd()},
                           {.runLimit = 60s, .termGrace = 20s, .stopRequested = [] { return true; }});
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::Stopped);
    EXPECT_EQ(outcome.error.find("killed"), std::string::npos) << outcome.error;
    const std::vector<std::string> lines = output.lines();
    // back() on an empty vector is undefined, so the test has to end here if nothing was written.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "asked to end by SIGTERM");
}

// The system ends a console program once its handler of a close or shutdown returns; the
// handler waits for the run to end by itself, and later events change nothing of that end.
TEST(ProcessWin, AConsoleCloseOrShutdownLetsTheRunEndInOrder) {
    // Each console event is paired with the signal name under which the child must report it.
    const std::pair<DWORD, const char*> events[] = {
        {CTRL_CLOSE_EVENT, "SIGHUP"}, {CTRL_SHUTDOWN_EVENT, "SIGTERM"}, {CTRL_C_EVENT, "SIGINT"}};
    for (const auto& [event, signal] : events) {
        OutputFile output;
        // No stop is requested from this side: the child gets the event's number as an argument,
        // and the run has to finish with its own code 3.
        const platform::ChildOutcome outcome =
            platform::runChild({.program = testChild(),
                                .arguments = {"end-on-console-event", std::to_string(event)},
                                .outputFd = output.fd()},
                               {.runLimit = 60s, .termGrace = 20s});
        EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::Exited) << event;
        EXPECT_EQ(outcome.exitCode, 3) << event << ": the run's own result, not the system's end";
        EXPECT_EQ(output.lines(),
                  (std::vector<std::string>{"report line 0", "report line 1", "report line 2", "report line 3",
                                            "report line 4", std::string("asked to end by ") + signal}))
            << event;
    }
}

TEST(ProcessWin, AChildThatIgnoresTheRequestIsKilled) {
    // The child outlasts the 200 ms limit and then the 200 ms grace, so it has to be killed. The
    // kind still says why the run was ended; the killing shows only in the error text.
    const platform::ChildOutcome outcome = platform::runChild({.program = testChild(), .arguments = {"sleep-forever"}},
                                                              {.runLimit = 200ms, .termGrace = 200ms});
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::TimedOut);
    EXPECT_NE(outcome.error.find("killed"), std::string::npos) << outcome.error;
}

TEST(ProcessWin, ASupervisedRunHandsOverItsOutputAndItsEnd) {
    std::string output;
    // The output may come in several pieces, so each is appended. Appending copies the bytes, and
    // the view is not kept after the call.
    const platform::RunEnd end = platform::runSupervised(testChild(), {"print", "one", "print", "two", "exit", "0"}, {},
                                                         [&](std::string_view bytes) { output += bytes; });
    ASSERT_TRUE(end.succeeded()) << end.problem;
    // The child writes a text stream (CR LF line ends), which is read as text.
    EXPECT_EQ(output, "one\ntwo\n");
}

TEST(ProcessWin, ASupervisedRunPastItsLimitIsStopped) {
    platform::SupervisionLimits limits;
    limits.runLimit = 300ms;
    limits.stopGrace = 300ms;
    const platform::RunEnd end =
        platform::runSupervised(testChild(), {"sleep-forever"}, limits, [](std::string_view) {});
    // The kind tells that the limit was passed, and the separate flag that the stop grace was not
    // enough.
    EXPECT_EQ(end.kind, platform::RunEnd::Kind::TimedOut);
    EXPECT_TRUE(end.killed);
}

}  // namespace
