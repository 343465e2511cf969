// A cross-process lock: a named semaphore (kept because other tools use it) paired with a
// lock file whose flock the kernel gives back at any death of its holder.
#pragma once

#include <string>

namespace NV_CAN {

struct LockNames {
    std::string semaphore;  // e.g. "/configserial"
    std::string lockFile;   // e.g. "/dev/shm/vardex-configserial.lock"
    std::string purpose;    // what it guards, for messages: "serial port lock"
};

// Held for the life of the serial proxy.
inline LockNames serialPortLockNames()
{
    return {"/configserial", "/dev/shm/vardex-configserial.lock", "serial port lock"};
}

// Held while one task runs.
inline LockNames busLockNames()
{
    return {"/configcan", "/dev/shm/vardex-configcan.lock", "CAN bus lock"};
}

}  // namespace NV_CAN
