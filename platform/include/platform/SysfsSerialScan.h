#pragma once

#include <string>
#include <vector>

#include "platform/DeviceRoots.h"

namespace platform {

// One tty entry of the sysfs class tree that belongs to a hardware device.
struct SerialPortEntry {
    std::string name;              // e.g. ttyACM0
    bool usbSerialDriver = false;  // bound to the USB serial (CDC ACM) driver
    // USB\VID_XXXX&PID_YYYY\SERIAL, or empty when the USB ids cannot be read.
    std::string instancePath;
    std::string portPath;  // device node below the device folder
};

struct SerialScan {
    bool treeFound = false;              // the tty class folder exists
    std::vector<SerialPortEntry> ports;  // entries with a device, in byte order of names
};

// Walks <sysfs>/class/tty. Only reads; never opens a port.
SerialScan scanSerialPorts(const DeviceRoots& roots);

}  // namespace platform
