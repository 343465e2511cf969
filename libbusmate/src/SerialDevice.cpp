/*
 * Opens a serial device for this process alone and explains failures to the user.
 * openSerialDevice() checks the path, opens it, checks the descriptor and takes a flock, in that
 * order, closing the descriptor if a later step fails. The result carries either a descriptor or a
 * PortProblem with its errno value, which reportPortProblem() turns into a line on standard output
 * and advice through tellUser().
 */
#include "SerialDevice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Diagnostics.h"

namespace NV_CAN {

namespace {

// O_NONBLOCK keeps the open from waiting for a carrier signal, O_NOCTTY keeps the port from
// becoming the controlling terminal, and O_CLOEXEC keeps the descriptor, and the lock tied to it,
// out of programs started later.
constexpr int OPEN_FLAGS = O_RDWR | O_NOCTTY | O_SYNC | O_NONBLOCK | O_CLOEXEC;

OpenedDevice failed(PortProblem problem, int systemError)
{
    return {-1, problem, systemError};
}

OpenedDevice failedFromErrno(int systemError)
{
    switch (systemError) {
    case ENOENT:
    // A path such as /dev/null/x gives ENOTDIR, because /dev/null is not a folder; to the user
    // that port is just as absent.
    case ENOTDIR:
        return failed(PortProblem::Missing, systemError);
    case EACCES:
    case EPERM:
        return failed(PortProblem::NoAccess, systemError);
    default:
        return failed(PortProblem::Other, systemError);
    }
}

// Regular files, folders, pipes and sockets are refused before they are even opened.
bool looksLikeCharacterDevice(const std::string& path, int& systemError)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
        systemError = errno;
        return false;
    }
    // Set before the type is known: on false, ENOTTY means that the path exists but is of the
    // wrong type, while other values come from stat(). On true the caller does not read it.
    systemError = ENOTTY;
    return S_ISCHR(status.st_mode);
}

bool isTerminal(int descriptor)
{
    struct stat status{};
    // The path may name something else by the time it is opened, so the type is checked again on
    // the descriptor. isatty() then sorts out character devices that are not terminals, such as
    // /dev/null.
    return ::fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) && ::isatty(descriptor) == 1;
}

int lockExclusively(int descriptor)
{
    int result = -1;
    do {
        // The lock is advisory: it keeps out only programs that also call flock() on the device.
        // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for its
        // holder.
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Handing the error back as a value keeps it intact when the caller closes the descriptor,
    // which may change errno.
    return result == 0 ? 0 : errno;
}

std::string problemText(const std::string& path, const OpenedDevice& opened)
{
    switch (opened.problem) {
    case PortProblem::Missing:
        return "there is no serial port " + path +
               ". Connect the manikin and give its port: a COM number or the device path, e.g. /dev/ttyACM0.";
    case PortProblem::NoAccess:
        return path + " exists, but this user may not open it (permission denied). Install the udev rules "
                      "70-vardex.rules (in /usr/lib/udev/rules.d or <prefix>/lib/udev/rules.d), add the user to "
                      "the plugdev group, log in again and reconnect the manikin.";
    case PortProblem::NotATerminal:
        return path + " is not a serial port (not a terminal device) and was left untouched. Give the manikin's "
                      "port: a COM number or the device path, e.g. /dev/ttyACM0.";
    case PortProblem::HeldByAnotherProgram:
        return path + " is held by another program (its port lock is taken). Close that program (for example a "
                      "running vardex) or wait for it to finish, then try again.";
    case PortProblem::Other:
    case PortProblem::None:
        break;
    }
    // Only this general text quotes the system's reason, since the cases above already name their
    // cause.
    return "cannot open the serial port " + path + " (" + std::strerror(opened.systemError) +
           "). Check that the manikin is connected and that the port is the right one.";
}

}  // namespace

OpenedDevice openSerialDevice(const std::string& path)
{
    int systemError = 0;
    if (!looksLikeCharacterDevice(path, systemError)) {
        // ENOTTY stands for the wrong file type here and is kept apart, because failedFromErrno()
        // would turn it into Other.
        return systemError == ENOTTY ? failed(PortProblem::NotATerminal, ENOTTY) : failedFromErrno(systemError);
    }
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), OPEN_FLAGS);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return failedFromErrno(errno);
    }
    if (!isTerminal(descriptor)) {
        ::close(descriptor);
        return failed(PortProblem::NotATerminal, ENOTTY);
    }
    if (const int error = lockExclusively(descriptor); error != 0) {
        ::close(descriptor);
        return error == EWOULDBLOCK ? failed(PortProblem::HeldByAnotherProgram, error) : failed(PortProblem::Other, error);
    }
    // The caller now owns the descriptor, which is still non-blocking. The lock lasts as long as
    // the descriptor stays open, so closing it early would let another program in.
    return {descriptor, PortProblem::None, 0};
}

void reportPortProblem(const std::string& path, const OpenedDevice& opened)
{
    std::printf("Error opening %s: %s\n", path.c_str(), std::strerror(opened.systemError));
    // Flushed so that the fixed line is out before the advice, even when standard output is a
    // pipe.
    std::fflush(stdout);
    tellUser(problemText(path, opened));
}

}  // namespace NV_CAN
