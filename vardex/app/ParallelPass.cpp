// The silent pass as a pipeline (--silent --parallel): the CAN modules one manikin at a
// time in list order, as the CAN tool's machine-wide locks want it, and each manikin's main
// board, once its CAN modules are done (at once for a legacy manikin), on a thread of its
// own beside the others'. The first failure starts no further manikin; those running
// finish. Only this thread touches the report, and it records each manikin as the
// sequential pass does, so every object of the report reads the same for the same outcome.
#include <algorithm>
#include <chrono>
#include <sstream>

#include "MainBoardWorkers.h"
#include "UpgradeOrchestration.h"
#include "vardex/app/PassConsole.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;

constexpr auto kWorkerWait = 100ms;

std::string listOf(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

void UpgradeOrchestration::parallelPass() {
    const std::vector<ManikinInfo>& list = services_.manikins.manikins();
    std::ostringstream nowhere;
    std::ostringstream nowhereElse;
    PassConsole console(services_.parallel.out ? *services_.parallel.out : nowhere,
                        services_.parallel.errors ? *services_.parallel.errors : nowhereElse,
                        services_.parallel.terminal);
    std::vector<std::optional<ResultCode>> outcomes(list.size());
    std::vector<std::string> causes(list.size());
    std::vector<std::optional<InterruptedUpgrade>> cutShort(list.size());
    std::vector<std::optional<std::vector<std::string>>> canLines(list.size());
    std::vector<ManikinConsole*> lines(list.size(), nullptr);
    bool failureSeen = false;

    const auto settle = [&](std::size_t i, ResultCode result, const std::string& cause, bool switched) {
        recordUpgradeStep(i, canLines[i], result);
        outcomes[i] = result;
        causes[i] = cause;
        if (result == ResultCode::UpgradeFailed) failureSeen = true;
        if (stopped() && result != ResultCode::UpgradeSuccess)
            cutShort[i] = InterruptedUpgrade{list[i].portPath, switched};
        if (lines[i]) console.finish(*lines[i], resultDescription(toInt(result)));
    };
    MainBoardWorkers workers;
    const auto collect = [&](std::chrono::milliseconds wait) {
        for (const MainBoardWorkers::Ended& ended : workers.takeEnded(wait)) {
            settle(ended.index, ended.outcome.result, ended.outcome.failureCause, ended.outcome.switchedToBootLoader);
            if (!ended.outcome.differentVersion.empty()) differentVersions_.push_back(ended.outcome.differentVersion);
        }
    };

    std::size_t next = 0;
    for (; next < list.size(); ++next) {
        collect(0ms);
        if (failureSeen || stopped()) break;
        const ManikinInfo manikin = list[next];
        failureCause_.clear();
        if (const std::optional<std::string> reason = incompatibility(manikin, true)) {
            services_.note("vardex: " + *reason + "; it was not touched");
            settle(next, fail(*reason), *reason, false);
            continue;
        }
        if (!upgradeNeeded(next, manikin)) {
            settle(next, ResultCode::UpgradeNotNeeded, {}, false);
            continue;
        }
        ManikinConsole& line = console.add(manikin.portPath, manikin.serialNumber);
        lines[next] = &line;
        if (hasCanModules(manikin)) line.show("updating its CAN modules");
        ResultCode ended = ResultCode::UpgradeFailed;
        const std::optional<MainBoardStep> step = upgradeUpToMainBoard(manikin, true, ended);
        // Taken now: the next manikin's nodeflash run replaces it.
        canLines[next] = services_.launcher.takeOutput();
        if (!step) {
            settle(next, ended, failureCause_, false);
            upgradeInProgress_.reset();
            continue;
        }
        upgradeInProgress_.reset();
        line.show("switching to its boot loader");
        workers.start(
            next,
            [this, step = *step, &line] {
                return upgradeMainBoard(
                    step,
                    [this, &line](const UpgradeWindowRequest& request) {
                        return services_.parallel.upgradeAlongside(request, line);
                    },
                    [&line](const std::string& text) { line.errorLine(text); });
            },
            // The console tells the end at once; the report takes it on this pass's thread.
            [&console, &line](const MainBoardOutcome& outcome) {
                console.finish(line, resultDescription(toInt(outcome.result)));
            });
    }
    while (workers.running() > 0) collect(kWorkerWait);
    collect(0ms);

    // Outcome as the sequential pass gives it: 2 when a manikin failed, else the last one's.
    std::optional<std::size_t> firstFailed;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!outcomes[i]) continue;
        result_ = *outcomes[i];
        if (*outcomes[i] != ResultCode::UpgradeFailed) continue;
        if (!firstFailed) firstFailed = i;
        ++failures;
    }
    if (firstFailed) {
        result_ = ResultCode::UpgradeFailed;
        failureCause_ = causes[*firstFailed];
        if (failures > 1 && !failureCause_.empty()) {
            failureCause_ += std::string(" (and the upgrade of ") + std::to_string(failures - 1) + " more manikin" +
                             (failures > 2 ? "s" : "") + " failed, as the table and the lines above say)";
        }
    }
    std::vector<InterruptedUpgrade> interrupted;
    for (const std::optional<InterruptedUpgrade>& cut : cutShort) {
        if (cut) interrupted.push_back(*cut);
    }
    if (!interrupted.empty()) {
        upgradeInProgress_ = interrupted.front();
        alsoInterrupted_.assign(interrupted.begin() + 1, interrupted.end());
    }

    // Every manikin had its turn: a signal from now on changes nothing of the outcome.
    everyStepDone_ = std::all_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return outcome.has_value(); });

    std::vector<std::string> notStarted;
    std::vector<OutcomeRow> table;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string outcome = outcomes[i] ? resultDescription(toInt(*outcomes[i])) : "not started";
        table.push_back({list[i].portPath, list[i].serialNumber, outcome});
        if (!outcomes[i]) notStarted.push_back(describeManikin(list[i]));
    }
    if (!notStarted.empty()) {
        const std::string why = stopped() ? "the run was asked to end" : "a manikin's upgrade failed";
        console.errorLine("vardex: " + why +
                          " before the upgrade of these manikins started, so they were not touched: " +
                          listOf(notStarted) + "; run vardex again to upgrade them");
    }
    console.closingTable(table);
}

}  // namespace vardex
