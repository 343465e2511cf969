/*
 * Cuts the bytes of a source into zero-delimited messages, undoes their COBS encoding, checks
 * their CRC and fills CAN frames from them. Bytes arrive in blocks in buffer_ and are handed out
 * singly; those before a delimiter gather in raw_. Both outlive a call, so bytes behind a finished
 * message serve the next one.
 */
#include "SerialReceiver.h"

#include "Clock.h"
#include "Cobs.h"
#include "CrcCcitt.h"
#include "SerialMessage.h"

namespace NV_CAN {

namespace {

timespec remainingUntil(const timespec& deadline) {
    // A deadline that has passed gives a window of zero, not a negative one.
    const timespec left = timeDiff(monotonicNow(), deadline);
    return left.tv_sec < 0 ? timespec{} : left;
}

}  // namespace

SerialReceiver::SerialReceiver(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

SerialReceiver::Next SerialReceiver::nextByte(uint8_t& byte, const ReceiveWindow& window) {
    // The source, and with it the window, matters only once the buffer is used up; bytes already
    // buffered are handed out without waiting.
    if (head_ == tail_) {
        const size_t count = source_->receive(buffer_.data(), buffer_.size(), window);
        if (count == 0) {
            return Next::Nothing;
        }
        head_ = 0;
        tail_ = count;
    }
    byte = buffer_[head_++];
    return Next::Byte;
}

ReceiveStatus SerialReceiver::finishMessage(std::vector<uint8_t>& out) {
    ReceiveStatus status = raw_.empty() ? ReceiveStatus::Empty : ReceiveStatus::Invalid;
    // The least that can pass is one content byte and two CRC bytes, which COBS makes four. A
    // Valid message is therefore never empty, and readFrame relies on that when it looks at
    // message[0].
    if (raw_.size() > 3 && cobs::decode(raw_, out) && out.size() > 2) {
        // The low byte comes first: 0x34, 0x12 at the end is the CRC 0x1234.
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

ReceiveStatus SerialReceiver::receiveCobsMessage(std::vector<uint8_t>& out, std::chrono::nanoseconds window) {
    const timespec start = monotonicNow();
    const ReceiveWindow span{start, addNanoseconds(start, window.count())};
    uint8_t byte = 0xFF;
    while (nextByte(byte, span) == Next::Byte) {
        if (byte == 0) {
            return finishMessage(out);
        }
        if (raw_.size() < RAW_CAPACITY) {
            raw_.push_back(byte);
        }
    }
    return ReceiveStatus::TimedOut;
}

ssize_t SerialReceiver::readFrame(can_frame& frame, std::chrono::nanoseconds window) {
    const timespec deadline = addNanoseconds(monotonicNow(), window.count());
    int tolerance = 1;
    std::vector<uint8_t> message;
    for (;;) {
        message.clear();
        // Each pass gets only the time that is left, so skipped messages cannot lengthen the whole
        // read.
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
    // The kind byte is not counted: a frame with 8 data bytes is 17 bytes without its CRC and
    // gives 16.
    return static_cast<ssize_t>(message.size()) - 1;
}

}  // namespace NV_CAN
