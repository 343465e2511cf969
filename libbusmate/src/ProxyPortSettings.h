// The proxy's serial port as the tool uses it: its line settings, and each problem with
// opening it in the words the tool prints (the port itself is the platform's SerialPort).
#pragma once

#include <string>

#include "platform/SerialPort.h"

namespace NV_CAN {

// The fixed line callers read on standard output ("Error opening <path>: <reason>") and,
// on standard error, what failed and what to do.
// `reason`: the system's own words for the failure, when it gave them (Windows).
void reportPortProblem(const std::string& path, platform::PortError problem, int systemError,
                       const std::string& reason = {});

// The proxy's line: raw 115200 8N1 without flow control, reads that give what is there
// after at most 0.1 s. A failure is printed on standard output, as the tool always has;
// the read timing is set even when the line settings were refused, since a previous
// program may have left VMIN and VTIME at 0.
void configureProxyLine(platform::SerialPort& port);

}  // namespace NV_CAN
