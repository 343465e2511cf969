// The run lock on Windows: the machine-wide mutex of the lock file's name, so that a setup
// run as SYSTEM and an operator's run in another session never work on the manikins at once.
#include "RunLockForm.h"
#include "platform/LockNames.h"
#include "platform/RunLock.h"

namespace platform {

namespace run_lock_form {

void prepare(LockFile&) {}

std::string openFailure(const LockFileError& error) {
    return "cannot open the run lock " + error.path + ": " + error.reason();
}

std::string takeFailure(const LockFile& file) {
    return "cannot take the run lock " + file.path() + "; try again, or restart the computer";
}

}  // namespace run_lock_form

// One run at a time on the computer, whatever the device roots say.
std::string runLockPath(const DeviceRoots&) { return lock_names::kRunLockFile; }

}  // namespace platform
