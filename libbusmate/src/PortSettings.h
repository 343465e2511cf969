// Terminal settings of the proxy's serial port: raw 8N1 with a 0.1 s read time-out.
#pragma once

namespace NV_CAN {

// speed is a termios speed constant such as B115200. Returns 0, or -1 after printing
// the failure on standard output.
int set_interface_attribs(int descriptor, unsigned int speed);

// Minimum byte count of a read: 1 if count is non-zero, else 0; time-out 0.1 s either way.
void set_mincount(int descriptor, int count);

}  // namespace NV_CAN
