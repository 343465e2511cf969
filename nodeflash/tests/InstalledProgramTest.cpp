// The installed program without a bench: runs that never reach a node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "BuildInfo.h"
#include "InstalledLayout.h"

namespace nodeflash {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string kTitle = "Vivax manikins CAN module updater\n";

// The title and the build line: toolchain, 40-digit revision and build time.
const std::regex kHead("Vivax manikins CAN module updater\nBuilt using " + buildInfo().toolchain +
                       " from sha1 [0-9a-f]{40} at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC\n");

// The steps of the stand-in installed as the tool, in the form its variable takes.
std::string standInSteps(const std::vector<std::string>& steps) {
    std::string joined;
    for (const std::string& step : steps) {
        joined += (joined.empty() ? "" : "\x1f") + step;
    }
    return "NODEFLASH_STAND_IN_STEPS=" + joined;
}

TEST(NodeflashInstalled, NoOptionsAndVersionPrintTitleAndBuildLine) {
    InstalledLayout layout;
    std::string first;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-p", "3"}}) {
        const ProgramRun run = layout.run(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(std::regex_match(run.standardOutput, kHead)) << run.standardOutput;
        EXPECT_EQ(run.standardOutput, first.empty() ? run.standardOutput : first);
        EXPECT_EQ(run.standardError, "");
        first = run.standardOutput;
    }
    const ProgramRun malformed = layout.run({"-p"});
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.standardOutput, kTitle);
}

// The tool cannot open the port: it says so ahead of an empty document, and the run stops
// with that text (and what the tool said on standard error) instead of taking the silence
// for an empty bus.
TEST(NodeflashInstalled, FindsItsToolFromAnyFolderAndNeverFollowsALinkedSemaphoreFolder) {
    InstalledLayout layout(InstalledLayout::Tool::StandIn);
    TempFolder elsewhere;
    TempFolder outside;
    outside.write("precious", "keep me");
    fs::create_directories(layout.semaphoreFolder().parent_path());
    fs::create_directory_symlink(outside.path(), layout.semaphoreFolder());

    const ProgramRun run = layout.run(
        {"-p", "/nonexistent/ttyNF9"},
        {elsewhere.path(),
         {standInSteps({"out:Error opening /nonexistent/ttyNF9: No such file or directory\n{\n\t\"devices\" : []}\n\n",
                        "err:cmd-busmate: there is no serial port /nonexistent/ttyNF9\n"})}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.standardOutput, layout.run({"-v"}).standardOutput + "Detecting modules to upgrade...\n");
    EXPECT_EQ(run.standardError,
              "Error: cmd-busmate could not use the port /nonexistent/ttyNF9 (Error opening /nonexistent/ttyNF9: No "
              "such file or directory); check that the manikin is connected and switched on and that -p names its "
              "port (a COM number, or a device path such as /dev/ttyACM0)\n"
              "  it reported: cmd-busmate: there is no serial port /nonexistent/ttyNF9\n");
    EXPECT_EQ(InstalledLayout::contents(outside.path() / "precious"), "keep me");
    // The locks are machine-wide: while a parallel test's tool holds one, nothing is removed
    // and the link stays; otherwise it is replaced by a real folder.
    EXPECT_TRUE(layout.semaphoreFolderClear() || fs::is_symlink(layout.semaphoreFolder()));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(NodeflashInstalled, TheToolsErrorOutputExplainsItsFailure) {
    InstalledLayout layout(InstalledLayout::Tool::StandIn);
    const ProgramRun run =
        layout.run({"-p", "3"}, {{}, {standInSteps({"out:{}\n", "err:busmate: cannot lock the port\n", "exit:1"})}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.standardOutput, layout.run({"-v"}).standardOutput + "Detecting modules to upgrade...\n");
    EXPECT_EQ(run.standardError,
              "Error: cmd-busmate --discover --port=3 ended with exit status 1; check that the manikin is connected "
              "and switched on, then run vardex again\n  it reported: busmate: cannot lock the port\n");
}

TEST(NodeflashInstalled, AnAnswerThatDoesNotDecodeStopsTheRun) {
    InstalledLayout layout(InstalledLayout::Tool::StandIn);
    const ProgramRun run = layout.run({"-p", "3"}, {{}, {standInSteps({"out:{\n\t\"devices\" : [{\n"})}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.standardOutput, layout.run({"-v"}).standardOutput + "Detecting modules to upgrade...\n");
    EXPECT_EQ(run.standardError,
              "Error: the tool's answer does not decode: [json.exception.parse_error.101] parse error at line 3, "
              "column 1: syntax error while parsing object key - unexpected end of input; expected string literal; "
              "run vardex again, and if it keeps failing reinstall the updater (nodeflash and cmd-busmate must "
              "come from one installation)\n");
}

TEST(NodeflashInstalled, SignalsArePassedOnToTheRunningToolAndEndTheRun) {
    for (const int signal : {SIGTERM, SIGINT}) {
        InstalledLayout layout(InstalledLayout::Tool::StandIn);
        const fs::path record = layout.root() / "signal-record";
        const fs::path toolPid = layout.root() / "tool-pid";
        const auto program = layout.start(
            {"-p", "3"},
            {{}, {standInSteps({"record-signal:" + record.string(), "pid-to:" + toolPid.string(), "sleep"})}});
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(eventually([&] { return fs::exists(toolPid); })) << "the tool never started";

        ::kill(program->pid(), signal);
        const ProgramRun run = layout.finish(*program);
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.standardError, "Error: nodeflash was asked to end (" + name +
                                         ") while cmd-busmate --discover --port=3 ran; it was stopped; run vardex "
                                         "again to finish\n");
        EXPECT_EQ(InstalledLayout::contents(record), name + "\n");
        // The tool ended with nodeflash; none is left behind.
        const pid_t pid = std::stoi(InstalledLayout::contents(toolPid));
        EXPECT_NE(::kill(pid, 0), 0);
        EXPECT_TRUE(layout.semaphoreFolderClear());
    }
}

// The wait status of `program` run in `folder` with its standard output on a pipe that
// nobody reads (SIGPIPE at its default, whatever the test runner ignores); nothing when it
// has not ended within the bound.
std::optional<int> runWithClosedOutput(const fs::path& program, const std::vector<std::string>& arguments,
                                       const fs::path& folder) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    ::close(output[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    if (spawned != 0) {
        return std::nullopt;
    }
    std::optional<int> status;
    eventually([&] {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
            status = raw;
        }
        return status.has_value();
    });
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

// A caller that stops reading ends neither program: their writes just fail.
TEST(NodeflashInstalled, AClosedStandardOutputEndsNeitherProgram) {
    InstalledLayout layout;
    const struct {
        fs::path program;
        std::vector<std::string> arguments;
    } runs[] = {
        {layout.root() / "nodeflash", {"-v"}},
        {layout.root() / "cmd-busmate" / "bin" / "cmd-busmate", {}},  // no port: the hint line
    };
    for (const auto& run : runs) {
        const auto status = runWithClosedOutput(run.program, run.arguments, layout.root());
        ASSERT_TRUE(status.has_value()) << run.program;
        EXPECT_TRUE(WIFEXITED(*status)) << run.program << " ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0) << run.program;
    }
}

// A nodeflash that is killed outright cannot pass anything on: its tool ends with it all
// the same, instead of holding the port and the bus locks.
TEST(NodeflashInstalled, TheToolEndsWhenNodeflashIsKilled) {
    InstalledLayout layout(InstalledLayout::Tool::StandIn);
    const fs::path record = layout.root() / "signal-record";
    const fs::path toolPid = layout.root() / "tool-pid";
    const auto program = layout.start(
        {"-p", "3"}, {{}, {standInSteps({"record-signal:" + record.string(), "pid-to:" + toolPid.string(), "sleep"})}});
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(eventually([&] { return fs::exists(toolPid); })) << "the tool never started";

    ::kill(program->pid(), SIGKILL);
    ASSERT_TRUE(program->waitForExit().has_value());
    EXPECT_TRUE(eventually([&] { return InstalledLayout::contents(record) == "SIGTERM\n"; }))
        << "the tool was not told: \"" << InstalledLayout::contents(record) << "\"";
}

}  // namespace
}  // namespace nodeflash
