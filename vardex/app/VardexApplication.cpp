/*
 * Takes a run from the command line to its exit code. It reads switches and settings, then ends
 * early if the output folder is unusable or admission already gives an outcome. Otherwise it
 * bundles the services into callbacks, lets UpgradeOrchestration work, and writes the report
 * before the closing lines, because those name the report's path. The report object is shared by
 * reference: the orchestration fills in the manikins, this code the commands and closing counts.
 */
#include "vardex/app/VardexApplication.h"

#include <ostream>
#include <string>
#include <vector>

#include "InterruptedRunNotice.h"
#include "ReturnedVersionCheck.h"
#include "RunOutcomeNotice.h"
#include "UpgradeOrchestration.h"
#include "platform/DebuggerOutput.h"
#include "platform/StandardStreams.h"
#include "vardex/app/RunOptions.h"

namespace vardex {
namespace {

// What the closing line names as the cause: the failure found, or for ports counted as
// occupied the ports this user may not open, when that is why.
std::string closingCause(std::int32_t result, const UpgradeOrchestration& orchestration,
                         const ApplicationServices& services) {
    // Results other than ManikinsOccupied take the cause the orchestration stored, which may be
    // empty.
    if (result != toInt(ResultCode::ManikinsOccupied)) return orchestration.failureCause();
    const std::vector<std::string> denied = services.manikins.portsWithoutAccess();
    // No port was denied, so they are held for another reason and no cause is named.
    if (denied.empty()) return {};
    std::string ports;
    for (const std::string& port : denied) ports += (ports.empty() ? "" : ", ") + port;
#ifdef _WIN32
    return "the serial port of the manikin on " + ports +
           " could not be opened (access denied); close the program that holds it and reconnect the manikin";
#else
    return "this user may not open the serial port of the manikin on " + ports +
           " (permission denied); install the udev rules, join the plugdev group, log in again and reconnect the "
           "manikin as said above";
#endif
}

}  // namespace

int runVardex(std::span<const std::string> arguments, ApplicationServices services) {
    // Its lines on standard output ("Number of values: ...") end in "\n" on every system.
    platform::writeStandardStreamsAsBinary();
    ResultReport report;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The debugger's stream where the system has one, else standard error.
        const std::string line = "  " + std::to_string(i) + " : " + arguments[i] + "\n";
        if (!platform::writeToDebugger(line)) services.errors << line;
        // Argument 0 is the program itself and stays out of the report's commands.
        if (i >= 1) report.addCommand(arguments[i]);
    }
    // Calling subspan(1) on an empty span is undefined, hence the test.
    const std::span<const std::string> switches = arguments.empty() ? arguments : arguments.subspan(1);
    const RunOptions options = parseSwitches(switches);
    if (options.parallel && !options.silent) {
        services.errors << "vardex: --parallel works only with --silent; this run goes on as without it\n";
    } else if (options.parallel && options.reboot) {
        services.errors << "vardex: --parallel does not apply to --reboot; the manikins are restarted one after "
                           "another\n";
    }
    const SettingsFile settings = readSettingsFile(settingsFileName(options));
    for (const std::string& note : settings.notes) services.errors << note << "\n" << std::flush;
    if (const std::optional<std::string> problem = services.outputFolderProblem()) {
        // Nothing is touched: the report would be lost and every CAN update would fail.
        const std::int32_t failed = toInt(ResultCode::UpgradeFailed);
        // The path is empty because no report gets written on this way out.
        services.errors << runOutcomeNotice(failed, {}, *problem + "; no manikin was touched").value_or("")
                        << std::flush;
        return failed;
    }
    LogFile log(services.errors);
    RunAdmission admission = services.admit ? services.admit(options) : RunAdmission{};
    if (admission.outcome) {
        // Another run works on the manikins: nothing of this run's is touched, not even
        // the other run's CAN output; the report says how it ended.
        const std::int32_t result = toInt(*admission.outcome);
        // The log is created here because detect(), which otherwise triggers it, is not reached.
        log.create(services.logFilePath());
        report.addManikinsArray();
        report.setClosingCounts(0, 0, result);
        if (log.writeReport(report.text())) services.errors << "vardex: the report is in " << log.path() << "\n";
        services.errors << std::flush;
        return result;
    }
    // Has to come before the first nodeflash run, so that output left from earlier is not taken
    // for this run's.
    services.launcher.discardOldOutput();

    const auto firmwareFileProblem = [&](const std::string& path) {
        std::optional<std::string> problem = services.firmwareFileProblem(path);
        if (problem) services.errors << "vardex: " << *problem << "\n" << std::flush;
        return problem;
    };
    // The callbacks capture locals by reference, so neither this bundle nor the orchestration that
    // copies it may outlive this function.
    RunServices runServices{services.manikins,
                            services.countDfuManikins,
                            services.launcher,
                            services.person,
                            report,
                            [&] { log.create(services.logFilePath()); },
                            firmwareFileProblem};
    runServices.note = [&](const std::string& line) { services.errors << line << "\n" << std::flush; };
    // Asked afresh at each step, so a signal that arrives in mid-run is noticed at the next check.
    runServices.interrupted = [&] { return services.interruptedBy().has_value(); };
    runServices.settingsProblem = settings.problem;
    runServices.versionOn = services.firmwareVersionOn;
    runServices.parallel = services.parallel;
    runServices.parallel.errors = &services.errors;
    UpgradeOrchestration orchestration(options, settings.values, runServices);
    orchestration.run();

    // Read after run() because the counts come from its last scan and its final outcome.
    report.setClosingCounts(orchestration.manikinsInDfu(), orchestration.occupiedPorts(),
                            orchestration.applicationResult());
    const bool reported = log.writeReport(report.text());
    const int result = orchestration.applicationResult();
    // Left empty when writing failed, so the closing lines do not point to a report that is not
    // there.
    const std::string reportPath = reported ? log.path() : std::string();
    // An interrupted run gets its own notice in place of the usual one, naming each manikin whose
    // upgrade was cut short.
    if (const std::optional<std::string> signal = services.interruptedBy()) {
        services.errors << interruptedRunNotice(*signal, result, orchestration.interruptedUpgrades(), reportPath)
                        << std::flush;
    } else if (auto notice = runOutcomeNotice(result, reportPath, closingCause(result, orchestration, services))) {
        services.errors << *notice << std::flush;
    }
    // Outside the branches above, so a manikin that came back with another version is named after
    // an interrupted run too.
    for (const std::string& different : orchestration.differentVersions()) {
        services.errors << differentVersionClosingLine(result, different, reportPath) << std::flush;
    }
    return result;
}

}  // namespace vardex
