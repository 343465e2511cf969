#include "ProxyPortSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Diagnostics.h"
#include "platform/PathText.h"

namespace NV_CAN {

namespace {

std::string problemText(const std::string& path, platform::PortError problem, const std::string& words) {
    switch (problem) {
        case platform::PortError::Absent:
            return "there is no serial port " + path +
                   ". Connect the manikin and give its port: a COM number or the device path, e.g. " +
                   std::string(platform::kSerialPortExample) + ".";
        case platform::PortError::NoAccess:
#ifdef _WIN32
            return path +
                   " exists, but it could not be opened (access denied). Close the program that holds it, or have "
                   "an administrator give this user access to the port, and reconnect the manikin.";
#else
            return path +
                   " exists, but this user may not open it (permission denied). Install the udev rules "
                   "70-vardex.rules (in /usr/lib/udev/rules.d or <prefix>/lib/udev/rules.d), add the user to "
                   "the plugdev group, log in again and reconnect the manikin.";
#endif
        case platform::PortError::NotATerminal:
            return path +
                   " is not a serial port (not a terminal device) and was left untouched. Give the manikin's "
                   "port: a COM number or the device path, e.g. " +
                   std::string(platform::kSerialPortExample) + ".";
        case platform::PortError::Held:
            return path +
                   " is held by another program (its port lock is taken). Close that program (for example a "
                   "running vardex) or wait for it to finish, then try again.";
        case platform::PortError::Configure:
        case platform::PortError::Other:
        case platform::PortError::None:
            break;
    }
    return "cannot open the serial port " + path + " (" + words +
           "). Check that the manikin is connected and that the port is the right one.";
}

}  // namespace

void reportPortProblem(const std::string& path, platform::PortError problem, int systemError,
                       const std::string& reason) {
    const std::string words = platform::failureText(systemError, reason);
    std::printf("Error opening %s: %s\n", path.c_str(), words.c_str());
    std::fflush(stdout);
    tellUser(problemText(path, problem, words));
}

void configureProxyLine(platform::SerialPort& port) {
    const platform::ConfigureResult line =
        port.configure({.hardwareFlowControlOff = true, .minimumBytes = 1, .waitTenths = 1});
    if (!line.ok()) {
        std::printf("Error from %s: %s\n", line.failedCall,
                    platform::failureText(line.systemError, line.reason).c_str());
    }
    const platform::ConfigureResult timing = port.setReadTiming(0, 1);
    if (!timing.ok()) {
        std::printf("Error %s: %s\n", timing.failedCall,
                    platform::failureText(timing.systemError, timing.reason).c_str());
    }
}

}  // namespace NV_CAN
