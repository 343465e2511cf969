/*
 * Takes the run lock by polling a LockFile until it is taken, fails, or the caller's callback
 * declines to wait longer. The file moves into the returned RunLock, whose destructor unlocks it.
 */
#include <chrono>
#include <thread>

#include "platform/LockNames.h"
#include "platform/RunLock.h"

namespace platform {

std::variant<RunLock, RunLockHeld, std::string> RunLock::take(const std::string& path, const KeepWaiting& keepWaiting) {
    auto opened = LockFile::open(path);
    if (const auto* error = std::get_if<LockFileError>(&opened)) {
        return "cannot open the run lock " + path + ": " + error->reason();
    }
    // A reference into opened, so the file closes with that variant on every return that does not
    // move it out.
    LockFile& file = std::get<LockFile>(opened);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        switch (file.tryLock()) {
            case LockFile::Attempt::Taken:
                return RunLock(std::move(file));
            case LockFile::Attempt::Failed:
                return "cannot take the run lock " + path + "; try again, or restart the computer";
            case LockFile::Attempt::HeldElsewhere:
                break;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // A callback that accepts waits below 1000 ms ends the loop at the first failed try where
        // waited is 1000 or more.
        if (!keepWaiting || !keepWaiting(waited)) return RunLockHeld{};
        std::this_thread::sleep_for(kPollInterval);
    }
}

RunLock::RunLock(LockFile file) : file_(std::move(file)) {}

RunLock::~RunLock() {
    if (file_) file_->unlock();
}

// One run at a time in a session, whatever the device roots say.
std::string runLockPath(const DeviceRoots&) { return lock_names::kRunLockFile; }

}  // namespace platform
