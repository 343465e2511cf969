/*
 * Makes a fresh temporary folder and derives the semaphore name and lock file path from it, then
 * removes semaphore, file and folder in that order, as rmdir() needs an empty folder.
 */
#include "ScopedLockName.h"

#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace busmate_test {

ScopedLockName::ScopedLockName(const char* purpose) {
    std::string pattern = "/tmp/busmate-lock-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder for a test lock");
    }
    folder_ = pattern;
    // The folder's random suffix makes the semaphore name unique too.
    const std::string suffix = folder_.substr(folder_.rfind('-') + 1);
    names_ = {"/busmate-test-" + std::string(purpose) + "-" + suffix, folder_ + "/test.lock",
              std::string(purpose) + " lock"};
    sem_unlink(names_.semaphore.c_str());
}

ScopedLockName::~ScopedLockName() {
    sem_unlink(names_.semaphore.c_str());
    unlink(names_.lockFile.c_str());
    rmdir(folder_.c_str());
}

}  // namespace busmate_test
