/*
 * Opens a pseudo-terminal and plays the device on its master side, while the code under test opens
 * the slave path. Reads gather bytes until the count is reached or the line stays quiet for the
 * given time. vanish() closes the master, and the destructor's call to it does nothing once
 * master_ is -1.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace busmate_test {

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ptsname(master_);
}

PseudoTerminal::~PseudoTerminal() { vanish(); }

std::vector<uint8_t> PseudoTerminal::readFromHost(size_t count, int milliseconds) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0) {
            break;
        }
        uint8_t chunk[256];
        // The request is capped at what is still missing, so bytes beyond count stay for the next
        // call.
        const ssize_t got = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

void PseudoTerminal::writeToHost(const std::vector<uint8_t>& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("short write to the pseudo-terminal");
    }
}

void PseudoTerminal::vanish() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace busmate_test
