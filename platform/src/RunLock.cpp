/*
 * Takes the run lock by polling. The lock file is opened and readied once, then tried again and
 * again until it is taken, the attempt fails or the caller stops waiting; each outcome is its own
 * alternative of the returned variant. The steps that depend on the system go through
 * run_lock_form.
 */
#include "platform/RunLock.h"

#include <thread>
#include <utility>

#include "RunLockForm.h"

namespace platform {

std::variant<RunLock, RunLockHeld, std::string> RunLock::take(const std::string& path, const KeepWaiting& keepWaiting) {
    auto opened = LockFile::open(path);
    if (const auto* error = std::get_if<LockFileError>(&opened)) return run_lock_form::openFailure(*error);
    LockFile& file = std::get<LockFile>(opened);
    run_lock_form::prepare(file);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        switch (file.tryLock()) {
            case LockFile::Attempt::Taken:
                return RunLock(std::move(file));
            case LockFile::Attempt::Failed:
                return run_lock_form::takeFailure(file);
            case LockFile::Attempt::HeldElsewhere:
                break;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // An empty callback means a single attempt. Otherwise it gets the total time since polling
        // began.
        if (!keepWaiting || !keepWaiting(waited)) return RunLockHeld{};
        std::this_thread::sleep_for(kPollInterval);
    }
}

RunLock::RunLock(LockFile file) : file_(std::move(file)) {}

// The lock file gives its lock back as it goes.
RunLock::~RunLock() = default;

}  // namespace platform
