/*
 * Opens a pseudo-terminal pair and returns both descriptors together with the path of the slave.
 * The master is non-blocking, so a reader can empty it without getting stuck, and the slave is
 * held open here too and set to raw mode before its path is given out.
 */
#include "bench/core/pseudo_terminal.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace bench {
namespace {

Error systemError(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

}  // namespace

Result<PseudoTerminal> PseudoTerminal::open() {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!master.valid()) {
        return systemError("posix_openpt");
    }
    // The slave stays locked until unlockpt, so this has to come before the open by name.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return systemError("unlockpt");
    }
    char name[128] = {};
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        return systemError("ptsname_r");
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        return systemError(std::string("open ") + name);
    }
    termios settings{};
    if (::tcgetattr(slave.get(), &settings) != 0) {
        return systemError("tcgetattr");
    }
    ::cfmakeraw(&settings);
    // A blocking read on the slave returns as soon as one byte is there, with no timeout.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(slave.get(), TCSANOW, &settings) != 0) {
        return systemError("tcsetattr");
    }
    return PseudoTerminal(std::move(master), std::move(slave), name);
}

PseudoTerminal::PseudoTerminal(UniqueFd master, UniqueFd slave, std::filesystem::path slavePath)
    : master_(std::move(master)), slave_(std::move(slave)), slavePath_(std::move(slavePath)) {}

}  // namespace bench
