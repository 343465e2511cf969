// vardexctl list as a technician runs it, against the vardex-bench program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A child process whose standard output is read through a pipe.
class Child {
public:
    Child(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment(extraEnvironment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char*> args;
        for (std::string& argument : argv) {
            args.push_back(argument.data());
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        output_ = ::fdopen(pipeFds[0], "r");
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ != nullptr) {
            ::fclose(output_);
        }
    }

    // The next line without its line end; false at the end of the output.
    bool readLine(std::string& line) {
        line.clear();
        int c;
        while (output_ != nullptr && (c = std::fgetc(output_)) != EOF) {
            if (c == '\n') {
                return true;
            }
            line.push_back(static_cast<char>(c));
        }
        return !line.empty();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

std::string record(const std::string& port, int variant, const std::string& model, const std::string& suffix,
                   const std::string& version, const std::string& serial, int compressions, int ventilations) {
    return "{\"portPath\":\"" + port + "\",\"variantId\":" + std::to_string(variant) + ",\"modelName\":\"" + model +
           "\",\"modelSuffix\":\"" + suffix + "\",\"firmwareVersion\":\"" + version + "\",\"serialNumber\":\"" +
           serial + "\",\"compressionCount\":" + std::to_string(compressions) +
           ",\"ventilationCount\":" + std::to_string(ventilations) + "}\n";
}

TEST(VardexctlListProgram, IdentifiesEveryKindOfManikinOnTheBench) {
    Child bench({VARDEX_BENCH_PROGRAM, EVERY_KIND_SCENARIO}, {});
    std::vector<std::string> environment;
    std::string line;
    while (bench.readLine(line) && line != "ready") {
        if (line.rfind("VARDEX_", 0) == 0) {
            environment.push_back(line);
        }
    }
    ASSERT_EQ(line, "ready");
    ASSERT_EQ(environment.size(), 3u);
    const std::string dev = environment[1].substr(environment[1].find('=') + 1) + "/ttyACM";

    Child list({VARDEXCTL_PROGRAM, "list"}, environment);
    std::string output;
    while (list.readLine(line)) {
        output += line + "\n";
    }
    EXPECT_EQ(list.wait(), 0);

    const std::string adultLegacy = "Vivax Adult Trax (legacy)";
    const std::string current = "Vivax Adult/Junior/Baby Trax";
    EXPECT_EQ(output, record(dev + "0", 40, adultLegacy, "", "2.0.1.77", "A000000001", 1000, 500) +
                          record(dev + "1", 42, adultLegacy, "", "3.1.0.1234", "SN00000002", -1, -1) +
                          record(dev + "2", 39, current, "", "3.1.0.1234", "0000000000", 1000, 500) +
                          record(dev + "3", 41, "Vivax Baby Trax (legacy)", "", "3.1.0.1234", "SN00000004", 1000, 500) +
                          record(dev + "4", 38, current, "", "3.1.0.1234", "SN00000005", 1000, 500) +
                          record(dev + "5", 43, current, "", "3.4.0.2001", "SN00000006", 1000, 500) +
                          record(dev + "6", 255, "Not compatible", "", "3.1.0.1234", "SN00000007", 1000, 500) +
                          "{\"candidatePorts\":8}\n");
}

}  // namespace
