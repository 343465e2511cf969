#pragma once
// The start routine: switches and settings, the orchestration, the report and the exit
// code. The services it runs on are given, so that a run can be driven without hardware.
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "vardex/app/CanModuleLauncher.h"
#include "vardex/app/LogFile.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/Operator.h"
#include "vardex/app/ParallelPassServices.h"
#include "vardex/app/ResultReport.h"
#include "vardex/app/RunAdmission.h"
#include "vardex/app/RunOptions.h"

namespace vardex {

struct ApplicationServices {
    ManikinCollection& manikins;
    std::function<int()> countDfuManikins;
    CanModuleLauncher& launcher;
    Operator& person;
    // The log file's path, asked for when the file is made.
    std::function<std::string()> logFilePath;
    std::ostream& errors;
    // See firmwareFileProblem (FirmwareFileCheck.h); tests give their own.
    std::function<std::optional<std::string>(const std::string& path)> firmwareFileProblem;
    // Whether the run may work on the manikins (see admitRun); asked once the switches are
    // known, before anything is touched. Nothing given: every run is admitted.
    std::function<RunAdmission(const RunOptions& options)> admit;
    // The name of the signal that asked the run to end ("SIGTERM"), once one has.
    std::function<std::optional<std::string>()> interruptedBy = [] { return std::optional<std::string>(); };
    // Why the report or nodeflash's output cannot be written; nothing when both can.
    std::function<std::optional<std::string>()> outputFolderProblem = [] { return std::nullopt; };
    // The firmware version of the manikin on a serial port (nothing while none answers), read
    // once an upgraded manikin is back; not given: not checked.
    std::function<std::optional<std::string>(const std::string& portPath)> firmwareVersionOn{};
    // What --silent --parallel needs; its error stream is `errors`.
    ParallelPassServices parallel{};
};

// Runs the whole program once for the arguments (argument 0 is the program path) and
// returns the exit code, always one of the outcomes 0 to 9.
int runVardex(std::span<const std::string> arguments, ApplicationServices services);

}  // namespace vardex
