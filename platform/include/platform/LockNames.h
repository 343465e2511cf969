// The names of the suite's cross-process locks, shared by every program that takes them.
// The semaphore names are those other tools know; each has a lock file whose flock its
// live holders hold, and the kernel gives that back at any death.
#pragma once

namespace platform::lock_names {

inline constexpr const char* kSerialPortSemaphore = "/configserial";
inline constexpr const char* kSerialPortLockFile = "/dev/shm/vardex-configserial.lock";
inline constexpr const char* kBusSemaphore = "/configcan";
inline constexpr const char* kBusLockFile = "/dev/shm/vardex-configcan.lock";
// One vardex run at a time works on the manikins below one device folder.
inline constexpr const char* kRunLockFile = "vardex-run.lock";  // in <device folder>/shm

}  // namespace platform::lock_names
