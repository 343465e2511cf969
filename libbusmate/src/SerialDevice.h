// Opening the proxy's serial port: only a terminal device is ever opened for use, and it is
// locked against every other program (vardex takes the same lock on a manikin's port).
#pragma once

#include <string>

namespace NV_CAN {

enum class PortProblem {
    None,
    Missing,               // no such device
    NoAccess,              // it exists, but this user may not open it
    NotATerminal,          // a file, folder or device that is not a serial port
    HeldByAnotherProgram,  // its lock is taken
    Other,
};

struct OpenedDevice {
    int descriptor = -1;  // open, non-blocking, locked; -1 with a problem
    PortProblem problem = PortProblem::None;
    int systemError = 0;  // errno of the failing step
};

// Follows symbolic links (the bench's ports are links to pseudo-terminals). Nothing is
// written before the device is known to be a terminal.
OpenedDevice openSerialDevice(const std::string& path);

// The fixed line callers read on standard output ("Error opening <path>: <reason>") and,
// on standard error, what failed and what to do.
void reportPortProblem(const std::string& path, const OpenedDevice& opened);

}  // namespace NV_CAN
