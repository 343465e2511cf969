#include "DescriptorSource.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Clock.h"
#include "SerialReceiver.h"

namespace NV_CAN {

namespace {

timespec remainingUntil(const timespec& deadline) {
    const timespec left = timeDiff(monotonicNow(), deadline);
    return left.tv_sec < 0 ? timespec{} : left;
}

}  // namespace

size_t DescriptorSource::receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) {
    for (;;) {
        const timespec left = remainingUntil(window.deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) {
            return 0;
        }
        if (descriptor_ < 0) {
            sleepOutSlot(window);
            continue;
        }
        pollfd entry{descriptor_, POLLIN, 0};
        const int ready = ppoll(&entry, 1, &left, nullptr);
        if (ready < 0 && errno != EINTR) {
            sleepOutSlot(window);
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        if ((entry.revents & POLLIN) != 0) {
            const ssize_t count = ::read(descriptor_, into, capacity);
            if (count > 0) {
                return static_cast<size_t>(count);
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // With VMIN 0 a terminal may give 0 bytes: nothing yet, unless the line hung up.
            if (count == 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
                continue;
            }
        }
        // End of file, EIO, ENODEV, hang-up: the port is gone; no answer comes this slot.
        sleepOutSlot(window);
    }
}

SerialReceiver::SerialReceiver(int descriptor) : SerialReceiver(std::make_unique<DescriptorSource>(descriptor)) {}

}  // namespace NV_CAN
