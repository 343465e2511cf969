// A lock of the test's own (semaphore name and lock file in a fresh temporary folder), so
// that tests never meet other programs' locks; all of it is removed at the end of the scope.
#pragma once

#include <string>

#include "LockNames.h"

namespace busmate_test {

class ScopedLockName {
public:
    explicit ScopedLockName(const char* purpose);
    ~ScopedLockName();
    ScopedLockName(const ScopedLockName&) = delete;
    ScopedLockName& operator=(const ScopedLockName&) = delete;

    const NV_CAN::LockNames& names() const { return names_; }
    const std::string& semaphore() const { return names_.semaphore; }
    const std::string& lockFile() const { return names_.lockFile; }

private:
    std::string folder_;
    NV_CAN::LockNames names_;
};

}  // namespace busmate_test
