// nodeflash as installed: its folder with the program, cmd-busmate/bin with the tool and
// its library, cmd-busmate/canmod_fw for the firmware files and cmd-busmate/dev/shm.
// Runs the program there as its working directory, as the updater starts it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolder.h"

extern char** environ;

namespace nodeflash::testing {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string standardOutput;
    std::string standardError;
};

class InstalledLayout {
public:
    InstalledLayout() {
        namespace fs = std::filesystem;
        const fs::path bin = root_.path() / "cmd-busmate" / "bin";
        fs::create_directories(bin);
        fs::create_directories(firmwareFolder());
        fs::copy_file(NODEFLASH_PROGRAM, root_.path() / "nodeflash");
        fs::copy_file(BUSMATE_TOOL, bin / "cmd-busmate");
        fs::copy_file(BUSMATE_LIBRARY, bin / BUSMATE_LIBRARY_NAME);
    }

    std::filesystem::path firmwareFolder() const { return root_.path() / "cmd-busmate" / "canmod_fw"; }

    void addFirmware(const std::string& name, const std::string& bytes) const {
        std::ofstream(firmwareFolder() / name, std::ios::binary) << bytes;
    }

    ProgramRun run(const std::vector<std::string>& arguments) const {
        const std::filesystem::path out = root_.path() / "run.out";
        const std::filesystem::path err = root_.path() / "run.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv{const_cast<char*>("./nodeflash")};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ProgramRun result;
        pid_t pid = -1;
        if (posix_spawn(&pid, "./nodeflash", &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.standardOutput = contents(out);
        result.standardError = contents(err);
        return result;
    }

    // Whether the tool left its semaphore folder, empty, in place.
    bool semaphoreFolderClear() const {
        const auto folder = root_.path() / "cmd-busmate" / "dev" / "shm";
        return std::filesystem::is_directory(folder) && std::filesystem::is_empty(folder);
    }

private:
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder root_;
};

}  // namespace nodeflash::testing
