/*
 * Decides whether a run may start while another vardex run may hold the run lock. admitRun hands
 * `take` a callback that says whether to wait on, and the callback notes in local flags why it
 * gave up. The code after it turns the lock, a problem or those flags into a RunAdmission. That
 * carries the lock, or a result code with which to end, or neither when locking itself failed and
 * the run goes on without it.
 */
#include "vardex/app/RunAdmission.h"

#include <ostream>

#include "SecondsSetting.h"
#include "platform/Interruption.h"

namespace vardex {
namespace {

// Silent runs, information runs and the occupancy check get no window and no message box; they
// only write to the error stream.
bool mayAskOperator(const RunOptions& options) {
    return !options.silent && !options.info && !options.checkManikinsOccupied;
}

RunAdmission endedWith(ResultCode outcome) { return RunAdmission{std::nullopt, outcome}; }

}  // namespace

RunAdmission admitRun(const RunOptions& options, const TakeRunLock& take, Operator& person, std::chrono::seconds limit,
                      std::ostream& errors) {
    using platform::RunLock;
    using platform::RunLockHeld;
    const bool withWindow = mayAskOperator(options);
    bool announced = false;
    bool cancelled = false;
    bool signalled = false;
    // Returns true to wait on. It captures the flags by reference, so it may only be used while
    // this call is running.
    const RunLock::KeepWaiting keepWaiting = [&](std::chrono::milliseconds waited) {
        // The occupancy check does not wait, since a held lock is already its answer.
        if (options.checkManikinsOccupied) return false;
        // A signal ends the wait like Cancel.
        if (platform::interrupted()) {
            signalled = true;
            return false;
        }
        // Told once, at the first call that goes on to wait, and not at each round.
        if (!announced) {
            announced = true;
            errors << "vardex: another vardex run is working on the manikins of this computer; waiting until it "
                      "ends, at most "
                   << limit.count() << " s (Ctrl-C stops this run)\n"
                   << std::flush;
            if (withWindow) person.showOtherRunWait();
        }
        if (withWindow) {
            person.keepResponsive();
            cancelled = person.otherRunWaitCancelled();
        }
        // With a limit of 600 s, 599,900 ms waits on and 600,000 ms ends the wait.
        return !cancelled && waited < limit;
    };
    auto taken = take(keepWaiting);
    // Taken down for every result, a gained lock included, and only when it was shown.
    if (announced && withWindow) person.hideOtherRunWait();

    // The lock moves into the result, so how long it is held is now up to the caller.
    if (auto* lock = std::get_if<RunLock>(&taken)) return RunAdmission{std::move(*lock), std::nullopt};
    if (auto* problem = std::get_if<std::string>(&taken)) {
        errors << "vardex: " << *problem << "; going on without keeping other vardex runs away\n" << std::flush;
        // Neither a lock nor an end code: the run goes on, unprotected against a second one.
        return RunAdmission{};
    }
    // From here on another run holds the lock. This test comes before the others because the
    // occupancy check sets no flag and would otherwise fall through to the time-out and end as a
    // failed upgrade.
    if (options.checkManikinsOccupied) {
        errors << "vardex: another vardex run is working on the manikins of this computer, so they count as "
                  "occupied; run vardex again when it has ended\n"
               << std::flush;
        return endedWith(ResultCode::ManikinsOccupied);
    }
    if (signalled) {
        errors << "vardex: the wait for the other vardex run was stopped by a signal; no manikin was touched\n"
               << std::flush;
        return endedWith(ResultCode::UpgradeCancelled);
    }
    if (cancelled) {
        errors << "vardex: the wait for the other vardex run was cancelled; no manikin was touched\n" << std::flush;
        return endedWith(ResultCode::UpgradeCancelled);
    }
    // Neither a signal nor Cancel ended the wait, so the limit has run out.
    const std::string timedOut = "Another vardex run has been working on the manikins of this computer for " +
                                 std::to_string(limit.count()) +
                                 " s, so this run ends without touching them. Run vardex again when the other run "
                                 "has ended.";
    errors << "vardex: " << timedOut << " (VARDEX_RUN_LOCK_TIMEOUT sets how long to wait, in seconds)\n" << std::flush;
    if (withWindow) person.showMessage(timedOut, MessageButtons::Ok, MessageIcon::Error);
    return endedWith(ResultCode::UpgradeFailed);
}

// Ten minutes unless the variable holds a usable number of seconds.
std::chrono::seconds runLockTimeLimit(std::ostream& errors) {
    return secondsSetting("VARDEX_RUN_LOCK_TIMEOUT", std::chrono::minutes(10), errors);
}

}  // namespace vardex
