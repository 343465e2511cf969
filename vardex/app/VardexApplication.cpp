#include "app/VardexApplication.h"

#include <ostream>

#include "app/RunOptions.h"
#include "app/RunOutcomeNotice.h"
#include "app/UpgradeOrchestration.h"

namespace vardex {

int runVardex(std::span<const std::string> arguments, ApplicationServices services) {
    ResultReport report;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        services.errors << "  " << i << " : " << arguments[i] << "\n";
        if (i >= 1) report.addCommand(arguments[i]);
    }
    const std::span<const std::string> switches = arguments.empty() ? arguments : arguments.subspan(1);
    const RunOptions options = parseSwitches(switches);
    const SettingsFile settings = readSettingsFile(settingsFileName(options));
    if (const std::optional<std::string> problem = services.outputFolderProblem()) {
        // Nothing is touched: the report would be lost and every CAN update would fail.
        const std::int32_t failed = toInt(ResultCode::UpgradeFailed);
        services.errors << runOutcomeNotice(failed, {}, *problem + "; no manikin was touched").value_or("")
                        << std::flush;
        return failed;
    }
    services.launcher.discardOldOutput();

    LogFile log(services.errors);
    const auto firmwareFileProblem = [&](const std::string& path) {
        std::optional<std::string> problem = services.firmwareFileProblem(path);
        if (problem) services.errors << "vardex: " << *problem << "\n" << std::flush;
        return problem;
    };
    RunServices runServices{services.manikins,
                            services.countDfuManikins,
                            services.launcher,
                            services.person,
                            report,
                            [&] { log.create(services.logFilePath()); },
                            firmwareFileProblem,
                            [&](const std::string& line) { services.errors << line << "\n" << std::flush; },
                            settings.problem};
    UpgradeOrchestration orchestration(options, settings.values, runServices);
    orchestration.run();

    report.setClosingCounts(orchestration.manikinsInDfu(), orchestration.occupiedPorts(),
                            orchestration.applicationResult());
    const bool reported = log.writeReport(report.text());
    const int result = orchestration.applicationResult();
    if (auto notice = runOutcomeNotice(result, reported ? log.path() : std::string(), orchestration.failureCause())) {
        services.errors << *notice << std::flush;
    }
    return result;
}

}  // namespace vardex
