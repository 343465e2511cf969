/*
 * Starts real child processes through ProcessToolRunner, with shell scripts in a temporary folder
 * as the tool, then tests LineReader on a bare pipe and SemaphoreFolder on a real named semaphore.
 * run gives the whole standard output or a failure; stream hands over line by line and reports a
 * tool that could not start in StreamEnd. The fixture writes each script and makes it executable
 * before a runner gets its path.
 */
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LineReader.h"
#include "Pipe.h"
#include "ProcessToolRunner.h"
#include "SemaphoreFolder.h"
#include "TempFolder.h"

namespace nodeflash {
namespace {

using testing::TempFolder;

class NodeflashProcessTest : public ::testing::Test {
protected:
    // A stand-in tool: a small shell script.
    std::string script(const std::string& name, const std::string& body) {
        // The file is executed directly, so it needs both the interpreter line and the execute
        // permission set below.
        folder.write(name, "#!/bin/sh\n" + body);
        const std::string path = (folder.path() / name).string();
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Collects the lines of one stream call. `end` may be null when the caller does not need it,
    // and it is left untouched if stream itself fails.
    std::vector<std::string> streamed(ProcessToolRunner& runner, const ToolArguments& arguments, StreamEnd* end) {
        std::vector<std::string> lines;
        auto result = runner.stream(arguments, [&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(result);
        if (result && end != nullptr) {
            *end = *result;
        }
        return lines;
    }

    TempFolder folder;
};

TEST_F(NodeflashProcessTest, ArgumentsReachTheToolUnchanged) {
    ProcessToolRunner runner(script("echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"));
    // Were a shell to see the first argument, it would split it, expand it and run touch, leaving
    // a file x in the current folder. The empty second argument must arrive as one of its own,
    // printed as "[]".
    auto output = runner.run({"-u./fw/a b;$(touch x)`id`'\"*", "", "--port=3"});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(*output, "[-u./fw/a b;$(touch x)`id`'\"*]\n[]\n[--port=3]\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST_F(NodeflashProcessTest, WholeOutputKeepsEveryByte) {
    // The blank line, the tab and the missing final newline must all survive, and the text on
    // standard error must not be mixed in.
    ProcessToolRunner runner(script("bytes", "printf 'a\\n\\n\\tb'\necho err >&2\n"));
    EXPECT_EQ(runner.run({}).value(), "a\n\n\tb");
}

TEST_F(NodeflashProcessTest, FailuresToStartOrFinish) {
    EXPECT_FALSE(ProcessToolRunner((folder.path() / "absent").string()).run({}));
    // Here and in the next case the tool prints a complete document first: output does not make up
    // for a non-zero status or a death by signal.
    EXPECT_FALSE(ProcessToolRunner(script("status1", "echo '{}'\nexit 1\n")).run({}));
    EXPECT_FALSE(ProcessToolRunner(script("killed", "echo '{}'\nkill -9 $$\n")).run({}));
}

TEST_F(NodeflashProcessTest, StreamDeliversEveryLineAsItComes) {
    // The tail "last" has no newline and is still delivered. Status 3 is no failure for stream,
    // unlike for run.
    ProcessToolRunner runner(script("progress", "for p in 10 20 30; do echo \"{ \\\"update\\\" : $p }\"; done\n"
                                                "printf 'last'\nexit 3\n"));
    StreamEnd end;
    EXPECT_EQ(streamed(runner, {}, &end),
              (std::vector<std::string>{"{ \"update\" : 10 }", "{ \"update\" : 20 }", "{ \"update\" : 30 }", "last"}));
    EXPECT_EQ(end.startProblem, "");
}

TEST_F(NodeflashProcessTest, StreamEndsWhenTheToolIsKilledOrCannotStart) {
    ProcessToolRunner killed(script("dies", "echo '{ \"update\" : 40 }'\nkill -9 $$\necho never\n"));
    EXPECT_EQ(streamed(killed, {}, nullptr), std::vector<std::string>{"{ \"update\" : 40 }"});

    ProcessToolRunner absent((folder.path() / "absent").string());
    StreamEnd end;
    // A tool that cannot start still gives a good result, as streamed expects; only startProblem
    // tells it from a tool that printed nothing.
    EXPECT_TRUE(streamed(absent, {}, &end).empty());
    EXPECT_NE(end.startProblem, "");
}

TEST(NodeflashLineReader, SplitsLinesLongerThanTheLimit) {
    auto pipe = Pipe::open();
    ASSERT_TRUE(pipe);
    const std::string text = "abcdefg\n\nxyz";
    ASSERT_EQ(::write(pipe->writeEnd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Without closing the write end, the reader would wait for more after "xyz" instead of seeing
    // the end.
    pipe->writeEnd.reset();
    // With a limit of 3, "abcdefg" comes as "abc", "def" and "g". The empty line is kept, and
    // "xyz", exactly at the limit, is not followed by an empty piece.
    LineReader reader(pipe->readEnd.get(), 3);
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "def", "g", "", "xyz"}));
}

TEST(NodeflashSemaphoreFolder, ClearingRemovesLeftoversAndUnlinksSemaphores) {
    TempFolder root;
    const std::string folder = (root.path() / "cmd-busmate" / "dev" / "shm").string() + "/";
    // The process id keeps test runs at the same time from sharing a semaphore, since these names
    // are system-wide.
    const std::string name = "/nodeflash-test-" + std::to_string(::getpid());
    sem_t* held = ::sem_open(name.c_str(), O_CREAT, 0600, 0);  // a holder killed with the value at 0
    ASSERT_NE(held, SEM_FAILED);
    ::sem_close(held);

    SemaphoreFolder semaphores(folder, {name});
    ASSERT_TRUE(semaphores.clear());  // creates the missing parents
    std::filesystem::create_directories(folder + "sub");
    root.write("cmd-busmate/dev/shm/sem.configcan", "x");
    ASSERT_TRUE(semaphores.clear());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Without O_CREAT the open succeeds only if the name still exists, so failure shows that it
    // was unlinked.
    EXPECT_EQ(::sem_open(name.c_str(), 0), SEM_FAILED);
    EXPECT_TRUE(semaphores.clear());  // nothing to unlink is fine

    // A plain file stands where a parent folder is needed, so the folder cannot be made and clear
    // must report it.
    root.write("blocker", "a file where a folder must go");
    EXPECT_FALSE(SemaphoreFolder((root.path() / "blocker" / "shm").string(), {}).clear());
}

}  // namespace
}  // namespace nodeflash
