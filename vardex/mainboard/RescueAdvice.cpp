/*
 * Words what the operator reads when a manikin is stuck in its boot loader, does not return from
 * it, refuses the switch or may not be opened. The first two texts carry a command to paste into a
 * shell, built by rescueCommand from the program's name, the absolute firmware path and the USB
 * port. How the program is named and how arguments are quoted depends on the platform; the rest is
 * shared.
 */
#include "vardex/mainboard/RescueAdvice.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/Environment.h"
#include "platform/PathText.h"
#include "platform/WindowsCommandLine.h"
#include "vardex/mainboard/AccessAdvice.h"

namespace vardex {
namespace {

#ifdef _WIN32

// Typed into cmd.exe: the program by its whole path (the install folder is on no PATH), each
// argument quoted as cmd.exe and the program's runtime read it.
std::string shellQuoted(const std::string& text) { return platform::quoteCmdArgument(text); }

std::string vardexctlCommand() {
    const std::string folder = platform::executableFolder();
    // Without a known program folder the bare name has to do, and the shell must find it.
    return folder.empty() ? std::string("vardexctl.exe") : shellQuoted(platform::joinPath(folder, "vardexctl.exe"));
}

#else

// '#' begins a comment only at the start of a word, so a port name such as
// "Port_#0004.Hub_#0001" needs no quotes.
bool shellSafe(const std::string& text) {
    // An empty text counts as unsafe: unquoted it would vanish from the command line, and the next
    // word would take its place. The lambda takes unsigned char because isalnum is undefined for
    // negative values, which bytes of UTF-8 names can be.
    return !text.empty() && text.front() != '#' && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 ||
               std::string_view("/._-+=:,@%#").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Single quotes keep everything literal; a quote inside ends them, is escaped and reopens.
std::string shellQuoted(const std::string& text) {
    if (shellSafe(text)) return text;
    std::string quoted = "'";
    // For example, a'b becomes 'a'\''b'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string vardexctlCommand() { return "vardexctl"; }

#endif

// The command may be pasted in another folder than this run's, where a relative path would miss
// the file. From /tmp, a/../b.dfu becomes /tmp/b.dfu; the dots are resolved as text, so the file
// need not exist. If the path cannot be made absolute, it is used as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::pathOf(path), error);
    return error ? path : platform::utf8Of(absolute.lexically_normal());
}

}  // namespace

std::string rescueCommand(const std::string& firmwarePath, const std::string& usbPort) {
    return vardexctlCommand() + " dfu-write " + shellQuoted(absolutePath(firmwarePath)) + " --port " +
           shellQuoted(usbPort);
}

std::string rescueAdviceText(const std::string& serialPort, const std::string& usbPort,
                             const std::string& firmwarePath) {
    return "the manikin switched from " + serialPort + " waits in its boot loader on USB port " + usbPort +
           " without complete firmware; rescue it with: " + rescueCommand(firmwarePath, usbPort) +
           " (or run vardex at the desktop, without switches, and choose the manikin's type)";
}

std::string returnFailedText(const std::string& serialPort, const std::string& usbPort,
                             const std::string& firmwarePath) {
    return "the manikin switched from " + serialPort +
           " was written, but did not return to its application: it waits "
           "in its boot loader on USB port " +
           usbPort +
           "; unplug it and plug it in again (if it stays in its boot "
           "loader, write it again with: " +
           rescueCommand(firmwarePath, usbPort) + ")";
}

// Has no full stop at its end, because the upgrade window adds one when it shows the text;
// bootLoaderDeniedText follows the same rule.
std::string switchRefusedText(const std::string& serialPort, int64_t seconds) {
    return "the manikin on " + serialPort + " was told to enter its boot loader, but it is still on its serial port " +
           std::to_string(seconds) +
           " s later: it refused the switch or did not answer; nothing was written. "
           "Switch the manikin off and on, and run again";
}

std::string bootLoaderDeniedText(const std::string& usbPort) {
    return "the manikin's boot loader is attached, but this user may not open it: " + accessDeniedText(usbPort);
}

}  // namespace vardex
