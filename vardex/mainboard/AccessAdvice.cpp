#include "vardex/mainboard/AccessAdvice.h"

#include <filesystem>
#include <system_error>

#include "platform/Environment.h"

namespace vardex {

#ifdef _WIN32

// WinUSB gives a device to one program at a time: access denied mostly means another has it.
std::string accessDeniedText(const std::string& portPath) {
    return "the USB DFU device at port " + portPath +
           " is attached but cannot be opened (access denied): another program has it open, such as a second "
           "Vardex or a DFU tool. Close that program and plug the manikin in again; if none runs, have an "
           "administrator check that the boot loader is bound to WinUSB (docs\\winusb.md)";
}

#else

namespace {

constexpr const char* systemRulesFolder = "/usr/lib/udev/rules.d/";

constexpr const char* rulesFile = "70-vardex.rules";

// The rules folder of the installation this program runs from, which need not be the
// prefix it was configured for (cmake --install --prefix, a copied tree); the configured
// one when the program runs from no installation (the build tree).
std::string installedRulesFolder() {
    const std::filesystem::path folder =
        (std::filesystem::path(platform::executableFolder()) / VARDEX_PROGRAM_TO_PREFIX / "lib/udev/rules.d")
            .lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / rulesFile, error)) return folder.string() + "/";
    return std::string(VARDEX_INSTALL_PREFIX) + "/lib/udev/rules.d/";
}

}  // namespace

std::string accessDeniedText(const std::string& portPath) {
    std::string text = "the USB DFU device at port " + portPath +
                       " is attached but cannot be opened: this user has no rights to it. Install the udev rules " +
                       std::string(rulesFile) + " in " + systemRulesFolder;
    // udev reads no rules below another prefix: an installation there must copy them.
    if (installedRulesFolder() != systemRulesFolder) {
        text += " (this installation has them in " + installedRulesFolder() + ")";
    }
    return text +
           ", reload them (udevadm control --reload) and plug the manikin in again, and make the user a member of "
           "the plugdev group (then log in again)";
}

#endif

}  // namespace vardex
