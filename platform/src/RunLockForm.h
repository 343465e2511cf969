// What each system's form of the run lock adds to the one way of taking it (RunLock.cpp).
#pragma once

#include <string>

#include "platform/LockFile.h"

namespace platform::run_lock_form {

// Readies a lock just opened for every operator of the computer.
void prepare(LockFile& file);
// Why the run lock cannot be opened, and what to do.
std::string openFailure(const LockFileError& error);
// Why the opened run lock cannot be taken, and what to do.
std::string takeFailure(const LockFile& file);

}  // namespace platform::run_lock_form
