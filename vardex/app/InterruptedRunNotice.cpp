/*
 * Builds the message a signal-stopped run leaves on standard error. The overload with an optional
 * turns it into a list of none or one and hands over to the list overload, which joins the result,
 * one sentence per manikin and the place of the report.
 */
#include "InterruptedRunNotice.h"

#include "vardex/app/ResultCode.h"

namespace vardex {
namespace {

std::string whereTheManikinWasLeft(const InterruptedUpgrade& cutShort) {
    // The flag picks the advice: a manikin already in its boot loader needs its image written,
    // while one stopped earlier still has its firmware and only needs another run.
    if (cutShort.switchedToBootLoader) {
        return " The manikin on " + cutShort.portPath +
               " was switched to its boot loader and may wait there (DFU mode): run vardex at the desktop to finish "
               "its upgrade, or write its image with \"vardexctl dfu-write FILE\".";
    }
    return " The manikin on " + cutShort.portPath +
           " was stopped during its CAN-module update and keeps its main-board firmware: run vardex again to "
           "finish it.";
}

}  // namespace

std::string interruptedRunNotice(const std::string& signal, std::int32_t result,
                                 const std::optional<InterruptedUpgrade>& cutShort, const std::string& reportPath) {
    std::vector<InterruptedUpgrade> all;
    // Without a manikin the list stays empty, and the notice goes straight from the result to the
    // report.
    if (cutShort) all.push_back(*cutShort);
    return interruptedRunNotice(signal, result, all, reportPath);
}

std::string interruptedRunNotice(const std::string& signal, std::int32_t result,
                                 const std::vector<InterruptedUpgrade>& cutShort, const std::string& reportPath) {
    std::string notice = "vardex: the run was asked to end (" + signal + ") and stopped with \"" +
                         resultDescription(result) + "\" (exit code " + std::to_string(result) + ").";
    // Each sentence brings its own leading space, so they join without a separator.
    for (const InterruptedUpgrade& manikin : cutShort) notice += whereTheManikinWasLeft(manikin);
    notice += reportPath.empty() ? " No report was written." : " The report is in " + reportPath + ".";
    return notice + "\n";
}

}  // namespace vardex
