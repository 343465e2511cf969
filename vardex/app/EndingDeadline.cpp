/*
 * A watcher thread polls for a request to end the run and, once it sees one, gives the run a
 * bounded time to finish before calling the expiry callback. Destruction cancels either wait and
 * joins the thread. Separately, endOverrunRun reports an overrun and ends the process as a failed
 * upgrade.
 */
#include "vardex/app/EndingDeadline.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vardex/app/ResultCode.h"

namespace vardex {
namespace {

constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

EndingDeadline::EndingDeadline(std::function<bool()> asked, std::chrono::milliseconds bound,
                               std::function<void()> onExpiry)
    : asked_(std::move(asked)), bound_(bound), onExpiry_(std::move(onExpiry)), watcher_([this] { watch(); }) {}

EndingDeadline::~EndingDeadline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        over_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void EndingDeadline::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait yields over_, so false means 100 ms passed without destruction.
    while (!wake_.wait_for(lock, kLookEvery, [this] { return over_; })) {
        if (!asked_()) continue;
        if (wake_.wait_for(lock, bound_, [this] { return over_; })) return;
        // Released first, so the destructor can take the mutex while the callback runs.
        lock.unlock();
        onExpiry_();
        return;
    }
}

void endOverrunRun(std::chrono::seconds bound) {
    const int result = toInt(ResultCode::UpgradeFailed);
    const std::string line = "vardex: the run did not end within " + std::to_string(bound.count()) +
                             " s of being asked to, so it was ended with \"" + resultDescription(result) +
                             "\" (exit code " + std::to_string(result) +
                             ") before its report was written; run vardex again to see where the manikins are.\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers, so a stuck thread cannot hold it up.
    std::_Exit(result);
}

}  // namespace vardex
