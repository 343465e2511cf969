// The device control block of the suite's serial lines.
#pragma once

#include <windows.h>

#include "platform/SerialPort.h"

namespace platform::win {

// Both lines carry binary frames at 115200 baud 8N1: no software flow control, no parity
// check, no error or NUL replacement and no abort on a line error, DTR on. The hardware
// handshake (CTS and RTS) stays as the driver reported it unless `line` turns it off.
void setRawLine(DCB& settings, const LineSettings& line);

}  // namespace platform::win
