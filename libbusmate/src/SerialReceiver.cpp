#include "SerialReceiver.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Clock.h"
#include "Cobs.h"
#include "CrcCcitt.h"
#include "SerialMessage.h"

namespace NV_CAN {

namespace {

constexpr int64_t SLOT_NS = 100'000'000;  // a silent line is re-examined every 0.1 s

// A port that vanished answers every poll at once: sleep out the current 0.1 s slot of the
// window instead of spinning, never past the deadline.
void sleepOutSlot(const timespec& start, const timespec& deadline)
{
    const int64_t elapsed = toNanoseconds(timeDiff(start, monotonicNow()));
    timespec slotEnd = addNanoseconds(start, (elapsed / SLOT_NS + 1) * SLOT_NS);
    if (toNanoseconds(timeDiff(deadline, slotEnd)) > 0) {
        slotEnd = deadline;
    }
    sleepUntil(slotEnd);
}

timespec remainingUntil(const timespec& deadline)
{
    const timespec left = timeDiff(monotonicNow(), deadline);
    return left.tv_sec < 0 ? timespec{} : left;
}

}  // namespace

bool SerialReceiver::fill(const timespec& start, const timespec& deadline)
{
    for (;;) {
        const timespec left = remainingUntil(deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) {
            return false;
        }
        if (descriptor_ < 0) {
            sleepOutSlot(start, deadline);
            continue;
        }
        pollfd entry{descriptor_, POLLIN, 0};
        const int ready = ppoll(&entry, 1, &left, nullptr);
        if (ready < 0 && errno != EINTR) {
            sleepOutSlot(start, deadline);
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        if ((entry.revents & POLLIN) != 0) {
            const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
            if (count > 0) {
                head_ = 0;
                tail_ = static_cast<size_t>(count);
                return true;
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
        }
        // End of file, EIO, ENODEV, hang-up: the port is gone; no answer comes this slot.
        sleepOutSlot(start, deadline);
    }
}

SerialReceiver::Next SerialReceiver::nextByte(uint8_t& byte, const timespec& start,
                                              const timespec& deadline)
{
    if (head_ == tail_ && !fill(start, deadline)) {
        return Next::Nothing;
    }
    byte = buffer_[head_++];
    return Next::Byte;
}

ReceiveStatus SerialReceiver::finishMessage(std::vector<uint8_t>& out)
{
    ReceiveStatus status = raw_.empty() ? ReceiveStatus::Empty : ReceiveStatus::Invalid;
    if (raw_.size() > 3 && cobs::decode(raw_, out) && out.size() > 2) {
        const uint16_t received = static_cast<uint16_t>(out[out.size() - 2] | (out.back() << 8));
        out.resize(out.size() - 2);
        if (CRC_CCITT::calcCrc(out.data(), out.size()) == received) {
            status = ReceiveStatus::Valid;
        }
    }
    if (status != ReceiveStatus::Valid && !out.empty()) {
        out = raw_;
    }
    raw_.clear();
    return status;
}

ReceiveStatus SerialReceiver::receiveCobsMessage(std::vector<uint8_t>& out,
                                                 std::chrono::nanoseconds window)
{
    const timespec start = monotonicNow();
    const timespec deadline = addNanoseconds(start, window.count());
    uint8_t byte = 0xFF;
    while (nextByte(byte, start, deadline) == Next::Byte) {
        if (byte == 0) {
            return finishMessage(out);
        }
        if (raw_.size() < RAW_CAPACITY) {
            raw_.push_back(byte);
        }
    }
    return ReceiveStatus::TimedOut;
}

ssize_t SerialReceiver::readFrame(can_frame& frame, std::chrono::nanoseconds window)
{
    const timespec deadline = addNanoseconds(monotonicNow(), window.count());
    int tolerance = 1;
    std::vector<uint8_t> message;
    for (;;) {
        message.clear();
        const timespec left = remainingUntil(deadline);
        const auto status = receiveCobsMessage(message, std::chrono::nanoseconds(toNanoseconds(left)));
        if (status == ReceiveStatus::Empty) {
            continue;
        }
        if (status != ReceiveStatus::Valid) {
            return 0;
        }
        if (message[0] == PROXY_FRAME_KIND) {
            break;
        }
        if (--tolerance < 0) {
            return 0;
        }
    }
    parseFrameMessage(message, frame);
    return static_cast<ssize_t>(message.size()) - 1;
}

}  // namespace NV_CAN
