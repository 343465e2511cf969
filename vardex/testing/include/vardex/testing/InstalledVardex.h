#pragma once
// vardex as installed by `cmake --install`, run as a process the way an installer runs
// it: in a working folder holding update.ini, with its own temporary folder for the log
// file and the CAN output, against the roots of a bench (or of nothing at all).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/ScratchFolder.h"

namespace vardex::testing {

// The installation of the whole build, made once per test process and removed at its end.
const std::filesystem::path& installedPrefix();

struct VardexRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string report;   // the whole log file
    std::string logName;  // its file name
    std::string logPath;  // where vardex wrote it
};

// The line that closes the standard error of a run whose upgrade failed for `cause`.
std::string upgradeFailedNotice(const VardexRun& run, const std::string& cause);

// The causes that notice names.
std::string mainBoardNotWritten(const std::string& serial, const std::string& port);
std::string canUpdateFailed(const std::string& serial, const std::string& port);

class InstalledVardex {
public:
    InstalledVardex();
    InstalledVardex(const InstalledVardex&) = delete;
    InstalledVardex& operator=(const InstalledVardex&) = delete;

    std::filesystem::path work() const { return scratch_ / "work"; }
    std::filesystem::path temporary() const { return scratch_ / "temp"; }
    std::filesystem::path nothing() const { return scratch_ / "nothing"; }
    static std::filesystem::path program() { return installedPrefix() / "bin" / "vardex"; }
    static std::filesystem::path libraryFolder() { return installedPrefix() / "lib" / "vardex"; }
    static std::filesystem::path canFirmwareFolder() {
        return libraryFolder() / "nodeflash" / "cmd-busmate" / "canmod_fw";
    }

    void useRoots(const std::vector<std::pair<std::string, std::string>>& roots);
    // VARDEX_USB_BUS unset for the next runs: boot loaders are reached through libusb.
    void useLibusb() { roots_.erase("VARDEX_USB_BUS"); }
    void writeSettings(const std::string& text) const;
    // The device path of a bench port ("ttyACM0") as vardex names it.
    std::string port(const std::string& name) const { return roots_.at("VARDEX_DEVDIR") + "/" + name; }
    // TEMP for the next runs; their reports are looked for there.
    void useTemporaryFolder(const std::filesystem::path& folder) { temporary_ = folder; }
    // Whether the next runs must leave a report (they must unless told otherwise).
    void expectReport(bool expected) { expectReport_ = expected; }
    // COMPUTERNAME for the next runs ("TESTPC" unless told), and what their reports' names
    // start with before "_Vardex_".
    void useComputerName(const std::string& name, const std::string& reportNamedAfter) {
        computerName_ = name;
        reportNamedAfter_ = reportNamedAfter;
    }

    // The two head lines nodeflash prints before everything else.
    NodeflashHead nodeflashHead() const;

    // Main-board files for the three families and the update.ini that names them: adult
    // 2.0.0.5, baby 2.1.0.6, current generation 3.1.0.1234.
    ::testing::AssertionResult writeMainBoardFiles() const;
    // A CAN-module file where the installed nodeflash looks for them.
    static void installCanModuleFirmware(const std::string& name, const std::string& bytes);

    // What standard error starts with: the debugger trace, one line per argument.
    static std::string argumentLines(const std::vector<std::string>& switches);

    // vardex with these switches, bounded by kRunBound; `meanwhile` is called every few
    // milliseconds with vardex's process id while it runs. The report is taken from the
    // temporary folder, which is left empty.
    // `through`, when given, is the start of the command line that runs vardex (a shell
    // that pipes its output, say); vardex's path and switches follow it.
    VardexRun run(const std::vector<std::string>& switches, const std::function<void(pid_t)>& meanwhile = {},
                  const std::vector<std::string>& through = {}) const;

private:
    ScratchFolder scratch_;
    std::map<std::string, std::string> roots_;
    std::optional<std::filesystem::path> temporary_;
    bool expectReport_ = true;
    std::string computerName_ = "TESTPC";
    std::string reportNamedAfter_ = "TESTPC";
};

}  // namespace vardex::testing
