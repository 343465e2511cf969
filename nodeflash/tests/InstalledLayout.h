// nodeflash as installed: its folder with the program, cmd-busmate/bin with the tool (the
// real one and its library, or the stand-in) and cmd-busmate/canmod_fw for the firmware
// files. By default the program runs with its folder as working directory, as the updater
// starts it.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SpawnedProcess.h"
#include "TempFolder.h"

namespace nodeflash::testing {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string standardOutput;
    std::string standardError;
};

struct RunSettings {
    std::filesystem::path workingDirectory{};     // empty: the installed folder
    std::vector<std::string> extraEnvironment{};  // "NAME=value"
};

class InstalledLayout {
public:
    enum class Tool { Real, StandIn };

    explicit InstalledLayout(Tool tool = Tool::Real) {
        namespace fs = std::filesystem;
        const fs::path bin = root_.path() / "cmd-busmate" / "bin";
        fs::create_directories(bin);
        fs::create_directories(firmwareFolder());
        fs::copy_file(NODEFLASH_PROGRAM, root_.path() / "nodeflash");
        if (tool == Tool::StandIn) {
            fs::copy_file(NODEFLASH_STAND_IN, bin / "cmd-busmate");
        } else {
            fs::copy_file(BUSMATE_TOOL, bin / "cmd-busmate");
            fs::copy_file(BUSMATE_LIBRARY, bin / BUSMATE_LIBRARY_NAME);
        }
    }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path firmwareFolder() const { return root_.path() / "cmd-busmate" / "canmod_fw"; }
    std::filesystem::path semaphoreFolder() const { return root_.path() / "cmd-busmate" / "dev" / "shm"; }

    void addFirmware(const std::string& name, const std::string& bytes) const {
        std::ofstream(firmwareFolder() / name, std::ios::binary) << bytes;
    }

    // Starts the program; its standard error goes to a file that finish() reads.
    std::unique_ptr<SpawnedProcess> start(const std::vector<std::string>& arguments,
                                          const RunSettings& settings = {}) const {
        const std::filesystem::path folder =
            settings.workingDirectory.empty() ? root_.path() : settings.workingDirectory;
        return std::make_unique<SpawnedProcess>(SpawnedProcess::Request{
            (root_.path() / "nodeflash").string(), arguments, settings.extraEnvironment, folder, errorFile()});
    }

    // Reads the output of a started program and waits for its end. A run of the real tool waits
    // for the machine-wide CAN locks, which the bench tests beside it hold in turn: its output
    // ends when the program does, and only a hung program meets this bound or the test's own
    // CTest limit.
    ProgramRun finish(SpawnedProcess& program) const {
        ProgramRun result;
        result.standardOutput = program.readAll(std::chrono::minutes(10));
        if (const auto status = program.waitForExit(); status && WIFEXITED(*status)) {
            result.status = WEXITSTATUS(*status);
        }
        result.standardError = contents(errorFile());
        return result;
    }

    ProgramRun run(const std::vector<std::string>& arguments, const RunSettings& settings = {}) const {
        const auto program = start(arguments, settings);
        return finish(*program);
    }

    // The installed tool run by itself, to learn what it says in a situation.
    ProgramRun runTool(const std::vector<std::string>& arguments) const {
        SpawnedProcess tool({(root_.path() / "cmd-busmate" / "bin" / "cmd-busmate").string(),
                             arguments,
                             {},
                             root_.path(),
                             errorFile()});
        return finish(tool);
    }

    // A run's error output without the tool's notes about the machine-wide locks: a test
    // running in parallel may hold them for a moment, or leave one behind when it kills a holder.
    static std::string withoutLockNotes(const std::string& text) {
        const std::string reported = "  it reported: ";
        std::string kept;
        bool prefixPending = false;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const bool first = line.rfind(reported, 0) == 0;
            const std::string indent = first ? reported : line.rfind("  ", 0) == 0 ? "  " : "";
            const std::string body = line.substr(indent.size());
            const bool lockNote = body.rfind("cmd-busmate: ", 0) == 0 &&
                                  (body.find("waiting for the ") != std::string::npos ||
                                   body.find(" was left taken by a program that ended") != std::string::npos);
            if (lockNote) {
                prefixPending = prefixPending || first;
                continue;
            }
            kept += (prefixPending && indent == "  " ? reported + body : line) + "\n";
            prefixPending = prefixPending && indent != "  ";
        }
        return kept;
    }

    // How nodeflash shows a tool's error output below its message.
    static std::string reportedBelow(std::string errors) {
        while (!errors.empty() && errors.back() == '\n') {
            errors.pop_back();
        }
        if (errors.empty()) {
            return "";
        }
        std::string lines = "\n  it reported: ";
        for (const char character : errors) {
            lines += character == '\n' ? std::string("\n  ") : std::string(1, character);
        }
        return lines;
    }

    // Whether the tool left its semaphore folder, empty, in place.
    bool semaphoreFolderClear() const {
        return std::filesystem::is_directory(std::filesystem::symlink_status(semaphoreFolder())) &&
               std::filesystem::is_empty(semaphoreFolder());
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path errorFile() const { return root_.path() / "run.err"; }

    TempFolder root_;
};

}  // namespace nodeflash::testing
