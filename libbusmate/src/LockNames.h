// A cross-process lock: a named semaphore (kept because other tools use it) paired with a
// lock file whose flock the kernel gives back at any death of its holder.
#pragma once

#include <string>

#include "platform/LockNames.h"

namespace NV_CAN {

struct LockNames {
    std::string semaphore;  // e.g. "/configserial"
    std::string lockFile;   // e.g. "/dev/shm/vardex-configserial.lock"
    std::string purpose;    // what it guards, for messages: "serial port lock"
};

// Held for the life of the serial proxy.
inline LockNames serialPortLockNames() {
    return {platform::lock_names::kSerialPortSemaphore, platform::lock_names::kSerialPortLockFile, "serial port lock"};
}

// Held while one task runs.
inline LockNames busLockNames() {
    return {platform::lock_names::kBusSemaphore, platform::lock_names::kBusLockFile, "CAN bus lock"};
}

}  // namespace NV_CAN
