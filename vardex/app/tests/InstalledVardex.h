// vardex as installed by `cmake --install`, run as a process the way an installer runs
// it: in a working folder holding update.ini, with its own temporary folder for the log
// file and the CAN output, against the roots of a bench (or of nothing at all).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dfu/dfuse_file.h"
#include "vardex/app/ProgressText.h"

extern char** environ;

namespace vardex::testing {

namespace fs = std::filesystem;

inline fs::path makeScratchFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

inline std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

using Clock = std::chrono::steady_clock;

// Far above any normal run of the installed programs, below the limit CTest sets a test.
inline constexpr std::chrono::seconds kRunBound{240};

// This process's environment with `extra` set over it, as "NAME=value" texts.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (extra.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
    }
    for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
    return environment;
}

// A program started from an argument vector in a process group of its own, its output into
// files, waited for with a deadline; whatever is still running at the end is killed.
class StartedProgram {
public:
    // Its standard output and error go to `outputs` with ".out" and ".err" appended.
    StartedProgram(const std::vector<std::string>& argv, const fs::path& folder,
                   const std::map<std::string, std::string>& extraEnvironment, const fs::path& outputs)
        : out_(outputs.string() + ".out"), err_(outputs.string() + ".err") {
        std::vector<std::string> environment = environmentWith(extraEnvironment);
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& text : argv) args.push_back(const_cast<char*>(text.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedProgram() {
        if (!ended_ && pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            reap(0);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && !ended_ && !reap(WNOHANG); }

    // The exit status (-1 after a signal); nothing when it still runs at the deadline, and
    // then it is killed.
    std::optional<int> waitUntil(Clock::time_point deadline, const std::function<void()>& meanwhile = {}) {
        while (running()) {
            if (Clock::now() >= deadline) {
                ::kill(-pid_, SIGKILL);
                reap(0);
                return std::nullopt;
            }
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (pid_ <= 0) return std::nullopt;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void signal(int number) const { ::kill(pid_, number); }
    int status() const { return status_; }
    std::string out() const { return fileText(out_); }
    std::string err() const { return fileText(err_); }

private:
    bool reap(int options) {
        pid_t done = -1;
        while ((done = ::waitpid(pid_, &status_, options)) < 0 && errno == EINTR) {}
        ended_ = done == pid_;
        return ended_;
    }

    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Starts a program from an argument vector with extra environment and waits for it, at most
// kRunBound; a run past that counts as not exited.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const fs::path& folder,
                             const std::map<std::string, std::string>& extraEnvironment, const fs::path& outputs) {
    StartedProgram program(argv, folder, extraEnvironment, outputs / "run");
    const std::optional<int> status = program.waitUntil(Clock::now() + kRunBound);
    EXPECT_TRUE(status) << argv[0] << " did not end within " << kRunBound.count() << " s";
    return {status.value_or(-1), program.out(), program.err()};
}

// One installation per test process.
inline const fs::path& installedPrefix() {
    static const fs::path prefix = [] {
        const fs::path folder = makeScratchFolder("vardex-installed");
        const ProgramRun install =
            runProgram({CMAKE_PROGRAM, "--install", BUILD_FOLDER, "--prefix", folder.string()}, folder, {}, folder);
        EXPECT_EQ(install.status, 0) << install.err;
        return folder;
    }();
    return prefix;
}

// The log file's line ends: CR CR LF inside the document, CR LF after it.
inline std::string logText(std::string lines) {
    lines = replaceAll(std::move(lines), "\n", "\r\r\n");
    lines.replace(lines.size() - 3, 3, "\r\n");
    return lines;
}

// A main-board image in a DfuSe file; the bench's boot loader reads the version marker.
inline void writeMainBoardFirmware(const fs::path& path, const std::string& version, std::size_t size = 20000) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5);
    const std::string marker = "VERSION=" + version + std::string(1, '\0');
    std::copy(marker.begin(), marker.end(), data.begin() + 0x200);
    dfu::DfuseFile file;
    file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
    ASSERT_EQ(dfu::writeDfuseFile(path.string(), file), dfu::ResultCode::success);
}

// A CAN-module firmware file: the 38-byte header, then the image.
inline std::string canModuleFirmware(int loadModule, const std::string& version, std::size_t size = 1200) {
    std::string bytes(38, '\0');
    bytes[4] = static_cast<char>(loadModule);
    bytes.replace(10, version.size(), version);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(34 + i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    return bytes;
}

struct VardexRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string report;   // the whole log file
    std::string logName;  // its file name
    std::string logPath;  // where vardex wrote it
};

// The line that closes the standard error of a run whose upgrade failed for `cause`.
inline std::string upgradeFailedNotice(const VardexRun& run, const std::string& cause) {
    return "vardex: the run ended with \"ERROR: Upgrade failed\" (exit code 2): " + cause +
           "; mend that and run vardex again. The report is in " + run.logPath + ".\n";
}

// The causes that notice names.
inline std::string mainBoardNotWritten(const std::string& serial, const std::string& port) {
    return "the main board of the manikin " + serial + " on " + port + " was not written completely";
}
inline std::string canUpdateFailed(const std::string& serial, const std::string& port) {
    return "the CAN-module update of the manikin " + serial + " on " + port +
           " failed, so its main board was not touched; what nodeflash printed is in that manikin's "
           "\"CAN_Module_Operations\" in the report";
}

class InstalledVardex {
public:
    InstalledVardex() : scratch_(makeScratchFolder("vardex-run")) {
        fs::create_directories(temporary());
        fs::create_directories(work());
        fs::create_directories(nothing());
        roots_ = {{"VARDEX_SYSFS", nothing().string()},
                  {"VARDEX_DEVDIR", nothing().string()},
                  {"VARDEX_USB_BUS", nothing().string()}};
    }
    ~InstalledVardex() { fs::remove_all(scratch_); }
    InstalledVardex(const InstalledVardex&) = delete;
    InstalledVardex& operator=(const InstalledVardex&) = delete;

    fs::path work() const { return scratch_ / "work"; }
    fs::path temporary() const { return scratch_ / "temp"; }
    fs::path nothing() const { return scratch_ / "nothing"; }
    fs::path libraryFolder() const { return installedPrefix() / "lib" / "vardex"; }
    fs::path canFirmwareFolder() const { return libraryFolder() / "nodeflash" / "cmd-busmate" / "canmod_fw"; }

    void useRoots(const std::vector<std::pair<std::string, std::string>>& roots) {
        for (const auto& [name, value] : roots) roots_[name] = value;
    }
    void writeSettings(const std::string& text) const { std::ofstream(work() / "update.ini") << text; }
    // The device path of a bench port ("ttyACM0") as vardex names it.
    std::string port(const std::string& name) const { return roots_.at("VARDEX_DEVDIR") + "/" + name; }
    // TEMP for the next runs; their reports are looked for there.
    void useTemporaryFolder(const fs::path& folder) { temporary_ = folder; }

    // The two head lines nodeflash prints before everything else.
    std::string nodeflashHead() const {
        const fs::path folder = libraryFolder() / "nodeflash";
        return runProgram({(folder / "nodeflash").string(), "-v"}, folder, {}, scratch_).out;
    }

    // The two head lines as the {HEAD1} and {HEAD2} values of an expected report.
    std::map<std::string, std::string> nodeflashHeadValues() const {
        const std::string head = nodeflashHead();
        const std::size_t split = head.find('\n');
        if (split == std::string::npos || head.size() < split + 2) return {{"HEAD1", head}, {"HEAD2", ""}};
        return {{"HEAD1", head.substr(0, split)}, {"HEAD2", head.substr(split + 1, head.size() - split - 2)}};
    }

    // Main-board files for the three families and the update.ini that names them: adult
    // 2.0.0.5, baby 2.1.0.6, current generation 3.1.0.1234.
    void writeMainBoardFiles() const {
        writeMainBoardFirmware(work() / "adult.dfu", "2.0.0.5");
        writeMainBoardFirmware(work() / "baby.dfu", "2.1.0.6");
        writeMainBoardFirmware(work() / "current.dfu", "3.1.0.1234", 40000);
        writeSettings(
            "VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=2.0.0.5\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n");
    }

    // vardex with these switches, bounded by kRunBound; `meanwhile` is called every few
    // milliseconds with vardex's process id while it runs. The report is taken from the
    // temporary folder, which is left empty.
    // `through`, when given, is the start of the command line that runs vardex (a shell
    // that pipes its output, say); vardex's path and switches follow it.
    VardexRun run(const std::vector<std::string>& switches, const std::function<void(pid_t)>& meanwhile = {},
                  const std::vector<std::string>& through = {}) const {
        std::vector<std::string> argv = through;
        argv.push_back((installedPrefix() / "bin" / "vardex").string());
        argv.insert(argv.end(), switches.begin(), switches.end());
        std::map<std::string, std::string> environment = roots_;
        environment["TEMP"] = temporary_.value_or(temporary()).string();
        environment["COMPUTERNAME"] = "TESTPC";
        StartedProgram program(argv, work(), environment, scratch_ / "vardex");
        const pid_t pid = program.pid();
        EXPECT_GT(pid, 0);
        const std::optional<int> status = program.waitUntil(Clock::now() + kRunBound, [&] {
            if (meanwhile) meanwhile(pid);
        });
        EXPECT_TRUE(status) << "vardex did not end within " << kRunBound.count() << " s";
        VardexRun run{status.value_or(-2), program.out(), program.err(), {}, {}, {}};
        std::error_code unreadable;
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary_.value_or(temporary()), unreadable)) {
            EXPECT_TRUE(run.logName.empty()) << "a second file in the temporary folder: " << entry.path();
            run.logName = entry.path().filename().string();
            run.logPath = entry.path().string();
            run.report = fileText(entry.path());
            fs::remove(entry.path());
        }
        const std::regex name(R"(TESTPC_Vardex_\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d(-\d+)?\.log)");
        if (expectReport_) {
            EXPECT_TRUE(std::regex_match(run.logName, name)) << run.logName;
        } else {
            EXPECT_EQ(run.logName, "") << "a report where none can be written";
        }
        return run;
    }

    // Whether the next runs must leave a report (they must unless told otherwise).
    void expectReport(bool expected) { expectReport_ = expected; }

private:
    fs::path scratch_;
    std::map<std::string, std::string> roots_;
    std::optional<fs::path> temporary_;
    bool expectReport_ = true;
};

// A report text with {NAME} placeholders filled in.
inline std::string filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) text = replaceAll(std::move(text), "{" + name + "}", value);
    return text;
}

}  // namespace vardex::testing
