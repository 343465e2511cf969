#include "vardex/testing/InstalledVardex.h"

#include <fstream>
#include <regex>

#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/StartedProgram.h"

namespace vardex::testing {

namespace fs = std::filesystem;

const fs::path& installedPrefix() {
    static const ScratchFolder folder("vardex-installed");
    // The initialiser of a static runs once, so later calls reuse the installation. A failed
    // install is therefore reported only in the test that called first, and later tests get the
    // same folder.
    static const bool installed = [] {
        const ProgramRun install = runProgram({{CMAKE_PROGRAM, "--install", BUILD_FOLDER, "--prefix", folder.string()},
                                               folder.path(),
                                               {},
                                               folder / "run"});
        EXPECT_EQ(install.status, 0) << install.err;
        return install.status == 0;
    }();
    (void)installed;
    return folder.path();
}

std::string upgradeFailedNotice(const VardexRun& run, const std::string& cause) {
    return "vardex: the run ended with \"ERROR: Upgrade failed\" (exit code 2): " + cause +
           "; mend that and run vardex again. The report is in " + run.logPath + ".\n";
}

std::string mainBoardNotWritten(const std::string& serial, const std::string& port) {
    return "the main board of the manikin " + serial + " on " + port + " was not written completely";
}

std::string canUpdateFailed(const std::string& serial, const std::string& port) {
    return "the CAN-module update of the manikin " + serial + " on " + port +
           " failed, so its main board was not touched; what nodeflash printed is in that manikin's "
           "\"CAN_Module_Operations\" in the report";
}

InstalledVardex::InstalledVardex() : scratch_("vardex-run") {
    fs::create_directories(temporary());
    fs::create_directories(work());
    fs::create_directories(nothing());
    // All three roots name a folder that is created empty, so a run does not look at the machine's
    // own devices unless useRoots replaces them.
    roots_ = {{"VARDEX_SYSFS", nothing().string()},
              {"VARDEX_DEVDIR", nothing().string()},
              {"VARDEX_USB_BUS", nothing().string()}};
}

void InstalledVardex::useRoots(const std::vector<std::pair<std::string, std::string>>& roots) {
    // Roots not named in the list keep their earlier values.
    for (const auto& [name, value] : roots) roots_[name] = value;
}

void InstalledVardex::writeSettings(const std::string& text) const {
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before a run can read it.
    std::ofstream(work() / "update.ini", std::ios::binary) << text;
}

NodeflashHead InstalledVardex::nodeflashHead() const {
    const fs::path folder = libraryFolder() / "nodeflash";
    const std::string head = runProgram({{(folder / "nodeflash").string(), "-v"}, folder, {}, scratch_ / "run"}).out;
    const std::size_t split = head.find('\n');
    if (split == std::string::npos || head.size() < split + 2) return {head, ""};
    // Leaves out the line feed between the lines and the last character, taken to be the closing
    // line feed: "a\nb\n" has its split at 1 and gives "a" and, with length 4 - 1 - 2 = 1, "b".
    // Output without a second line is returned whole as the first.
    return {head.substr(0, split), head.substr(split + 1, head.size() - split - 2)};
}

::testing::AssertionResult InstalledVardex::writeMainBoardFiles() const {
    for (const auto& [file, image] :
         {std::pair{"adult.dfu", MainBoardImage{.version = "2.0.0.5"}},
          std::pair{"baby.dfu", MainBoardImage{.version = "2.1.0.6"}},
          std::pair{"current.dfu", MainBoardImage{.version = "3.1.0.1234", .size = 40000}}}) {
        // Stops at the first file that cannot be written, and the settings are then not written
        // either.
        if (auto written = writeMainBoardFirmware(work() / file, image); !written) return written;
    }
    // The versions here must stay equal to the markers in the three files above.
    writeSettings("VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=2.0.0.5\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n");
    return ::testing::AssertionSuccess();
}

void InstalledVardex::installCanModuleFirmware(const std::string& name, const std::string& bytes) {
    std::ofstream(canFirmwareFolder() / name, std::ios::binary) << bytes;
}

std::string InstalledVardex::argumentLines(const std::vector<std::string>& switches) {
    std::string lines = "  0 : " + program().string() + "\n";
    for (std::size_t i = 0; i < switches.size(); ++i)
        lines += "  " + std::to_string(i + 1) + " : " + switches[i] + "\n";
    return lines;
}

VardexRun InstalledVardex::run(const std::vector<std::string>& switches, const std::function<void(pid_t)>& meanwhile,
                               const std::vector<std::string>& through) const {
    std::vector<std::string> argv = through;
    argv.push_back(program().string());
    argv.insert(argv.end(), switches.begin(), switches.end());
    const fs::path temporaryFolder = temporary_.value_or(temporary());
    std::map<std::string, std::string> environment = roots_;
    environment["TEMP"] = temporaryFolder.string();
    environment["COMPUTERNAME"] = computerName_;
    StartedProgram program({argv, work(), environment, scratch_ / "vardex"});
    const pid_t pid = program.pid();
    EXPECT_GT(pid, 0);
    const std::optional<int> status = program.waitUntil(Clock::now() + kRunBound, [&] {
        if (meanwhile) meanwhile(pid);
    });
    EXPECT_TRUE(status) << "vardex did not end within " << kRunBound.count() << " s";
    VardexRun run{status.value_or(-2), program.out(), program.err(), {}, {}, {}};
    std::error_code unreadable;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporaryFolder, unreadable)) {
        EXPECT_TRUE(run.logName.empty()) << "a second file in the temporary folder: " << entry.path();
        run.logName = entry.path().filename().string();
        run.logPath = entry.path().string();
        run.report = fileText(entry.path());
        fs::remove(entry.path());
    }
    const std::regex stamp(R"(_Vardex_\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d(-\d+)?\.log)");
    if (expectReport_) {
        EXPECT_TRUE(run.logName.starts_with(reportNamedAfter_) &&
                    std::regex_match(run.logName.substr(std::min(run.logName.size(), reportNamedAfter_.size())), stamp))
            << run.logName;
    } else {
        EXPECT_EQ(run.logName, "") << "a report where none can be written";
    }
    return run;
}

}  // namespace vardex::testing
