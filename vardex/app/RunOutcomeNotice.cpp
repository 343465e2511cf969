/*
 * Builds the closing line of a run that needs something done. whatToDo picks the advice for the
 * result, and runOutcomeNotice sets it between the outcome with its exit code and the place of the
 * report. Without advice there is no line at all.
 */
#include "RunOutcomeNotice.h"

#include "vardex/app/ResultCode.h"

namespace vardex {

namespace {

std::optional<std::string> whatToDo(ResultCode result, const std::string& failureCause) {
    switch (result) {
        case ResultCode::NoManikinsConnected:
            return "no manikin answered on a serial port; connect the manikin by its USB cable, switch it on and run "
                   "vardex again";
        case ResultCode::UpgradeFailed:
            // A known cause takes the place of the general hint, and the request to mend it is
            // added to either.
            return (failureCause.empty() ? std::string("the lines above say what failed") : failureCause) +
                   "; mend that and run vardex again";
        case ResultCode::UpgradeCancelled:
            return "the upgrade was cancelled; run vardex again to upgrade";
        case ResultCode::SupervisedUpgradeNeeded:
            return "a manikin waits in its boot loader (DFU mode); run vardex without --silent on a desktop to "
                   "upgrade it under supervision, or write its image with \"vardexctl dfu-write FILE\"";
        case ResultCode::ManikinsOccupied:
            // Here the cause is returned alone, with nothing added, so it has to say itself what
            // to do.
            if (!failureCause.empty()) return failureCause;
            return "a manikin's serial port is held by another program or did not answer; close the program that uses "
                   "it (or unplug the manikin and plug it in again) and run vardex again";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> runOutcomeNotice(std::int32_t result, const std::string& reportPath,
                                            const std::string& failureCause) {
    // A number that names no ResultCode reaches the default case and gives no notice.
    const std::optional<std::string> advice = whatToDo(static_cast<ResultCode>(result), failureCause);
    if (!advice) return std::nullopt;
    // Code 3 starts the line with: the run ended with "Upgrade cancelled" (exit code 3). The full
    // stop is added here, so the advice texts carry none.
    std::string notice = "vardex: the run ended with \"" + resultDescription(result) + "\" (exit code " +
                         std::to_string(result) + "): " + *advice + ".";
    if (!reportPath.empty()) notice += " The report is in " + reportPath + ".";
    return notice + "\n";
}

}  // namespace vardex
