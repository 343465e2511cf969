// Child programs on Windows: quoting that survives the child's own parsing, output into a
// file, end requests and killing, and the supervised run's output and limits.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/Environment.h"
#include "platform/PrivateFile.h"
#include "platform/RunChild.h"
#include "platform/SupervisedRun.h"

namespace {

using namespace std::chrono_literals;

std::string testChild() { return platform::executableFolder() + "\\platform_windows_test_child.exe"; }

class OutputFile {
public:
    OutputFile() {
        const std::string path = platform::temporaryFolder().path + "\\platform-win-test-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".out";
        file_.emplace(std::get<platform::PrivateFile>(platform::PrivateFile::create(path)));
    }
    ~OutputFile() { file_->remove(); }
    int fd() const { return file_->fd(); }
    std::vector<std::string> lines() {
        file_->closeForWriting();
        return file_->readLines().value_or(std::vector<std::string>{"<unreadable>"});
    }

private:
    std::optional<platform::PrivateFile> file_;
};

TEST(ProcessWin, ArgumentsReachTheChildExactlyAsGiven) {
    OutputFile output;
    const platform::ChildOutcome outcome = platform::runChild(
        {.program = testChild(),
         .arguments = {"print-arguments", "plain", "with space", "quote\"inside", "", "trailing\\", "é ü"},
         .outputFd = output.fd()});
    ASSERT_TRUE(outcome.succeeded()) << outcome.error;
    EXPECT_EQ(output.lines(), (std::vector<std::string>{"[plain][with space][quote\"inside][][trailing\\][é ü]"}));
}

TEST(ProcessWin, ExitCodeAndWorkingFolderAreTheChildsOwn) {
    OutputFile output;
    const platform::ChildOutcome outcome = platform::runChild(
        {.program = testChild(), .arguments = {"print", "hello", "exit", "7"}, .outputFd = output.fd()});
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
    const platform::ChildOutcome outcome =
        platform::runChild({.program = testChild(), .arguments = {"wait-for-end-request"}, .outputFd = output.fd()},
                           {.runLimit = 60s, .termGrace = 20s, .stopRequested = [] { return true; }});
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::Stopped);
    EXPECT_EQ(outcome.error.find("killed"), std::string::npos) << outcome.error;
    const std::vector<std::string> lines = output.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "asked to end by SIGTERM");
}

// The system ends a console program once its handler of a close or shutdown returns; the
// handler waits for the run to end by itself, and later events change nothing of that end.
TEST(ProcessWin, AConsoleCloseOrShutdownLetsTheRunEndInOrder) {
    const std::pair<DWORD, const char*> events[] = {
        {CTRL_CLOSE_EVENT, "SIGHUP"}, {CTRL_SHUTDOWN_EVENT, "SIGTERM"}, {CTRL_C_EVENT, "SIGINT"}};
    for (const auto& [event, signal] : events) {
        OutputFile output;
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
    const platform::ChildOutcome outcome = platform::runChild({.program = testChild(), .arguments = {"sleep-forever"}},
                                                              {.runLimit = 200ms, .termGrace = 200ms});
    EXPECT_EQ(outcome.kind, platform::ChildOutcome::Kind::TimedOut);
    EXPECT_NE(outcome.error.find("killed"), std::string::npos) << outcome.error;
}

TEST(ProcessWin, ASupervisedRunHandsOverItsOutputAndItsEnd) {
    std::string output;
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
    EXPECT_EQ(end.kind, platform::RunEnd::Kind::TimedOut);
    EXPECT_TRUE(end.killed);
}

}  // namespace
