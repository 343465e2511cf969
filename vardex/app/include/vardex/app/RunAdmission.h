#pragma once
// Whether this run may work on the manikins: only one vardex run at a time does. A run
// that finds another one at work waits for it as its mode allows, or ends at once.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "platform/RunLock.h"
#include "vardex/app/Operator.h"
#include "vardex/app/ResultCode.h"
#include "vardex/app/RunOptions.h"

namespace vardex {

struct RunAdmission {
    // Held for the whole run; empty when the lock file could not be used (the run goes on).
    std::optional<platform::RunLock> lock;
    // Set when the run must end at once with this outcome, touching no manikin.
    std::optional<ResultCode> outcome;
};

using TakeRunLock = std::function<std::variant<platform::RunLock, platform::RunLockHeld, std::string>(
    const platform::RunLock::KeepWaiting& keepWaiting)>;

// --checkManikinsOccupied does not wait: manikins another run works on are occupied (8).
// Every other run waits at most `limit` (then 2); a run that may ask the operator shows the
// wait window, whose Cancel ends the run as cancelled (3). What happens goes to `errors`.
RunAdmission admitRun(const RunOptions& options, const TakeRunLock& take, Operator& person, std::chrono::seconds limit,
                      std::ostream& errors);

// How long a run waits for another: $VARDEX_RUN_LOCK_TIMEOUT seconds (1 to 86400), else 10 minutes.
std::chrono::seconds runLockTimeLimit(std::ostream& errors);

}  // namespace vardex
