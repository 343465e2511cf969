#pragma once
// What to tell a person when a manikin is left in its boot loader, or stayed in its
// application, after an unattended run: which manikin and what to do next.
#include <cstdint>
#include <string>

namespace vardex {

// The command line that writes `firmwarePath` into the boot loader on USB port `usbPort`,
// with the file's absolute path, quoted where needed for the shell a person types it into
// (a POSIX shell; on Windows cmd.exe, with vardexctl.exe by its whole path).
std::string rescueCommand(const std::string& firmwarePath, const std::string& usbPort);

// One line each, without a line end.
std::string rescueAdviceText(const std::string& serialPort, const std::string& usbPort,
                             const std::string& firmwarePath);
std::string returnFailedText(const std::string& serialPort, const std::string& usbPort,
                             const std::string& firmwarePath);
std::string switchRefusedText(const std::string& serialPort, int64_t seconds);
std::string bootLoaderDeniedText(const std::string& usbPort);

}  // namespace vardex
