/*
 * Plays the host's end of the line for the tests, with the byte layout spelled out here instead of
 * going through the proxy's own encoder and parser. Frames go out as kind 0x82 messages, and
 * whatever arrives before the line falls quiet is decoded from kind 0x86 messages. PrintTo lets
 * gtest show frames readably in a failed comparison.
 */
#include "can_host.hpp"

#include <gtest/gtest.h>

#include <iomanip>

namespace bench {

void PrintTo(const CanFrame& frame, std::ostream* out) {
    *out << (frame.extended ? "ext " : "std ") << std::hex << frame.id << " [";
    for (std::size_t i = 0; i < frame.length; ++i) {
        *out << (i != 0 ? " " : "") << std::setw(2) << std::setfill('0') << int{frame.data[i]};
    }
    *out << "]" << std::dec;
}

namespace testing {

void CanHost::send(const CanFrame& frame) {
    const std::uint32_t identifier = frame.id | (frame.extended ? 0x80000000u : 0u);
    std::vector<std::uint8_t> message = {0x82, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(identifier >> shift));
    }
    message.push_back(frame.length);
    for (std::uint8_t byte : frame.payload()) {
        message.push_back(byte);
    }
    line_.send(message);
}

std::vector<CanFrame> CanHost::framesUntilQuiet(std::chrono::milliseconds quiet) {
    std::vector<CanFrame> frames;
    for (const auto& message : line_.receiveUntilQuiet(quiet)) {
        if (message.size() < 9 || message[0] != 0x86 || message.size() != 9u + message[8]) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "not a proxy frame message";
            // A malformed message fails the test, but the frames after it are still collected.
            continue;
        }
        // The top byte is widened to unsigned first, since bit 31 would not fit an int.
        const std::uint32_t identifier =
            message[4] | message[5] << 8 | message[6] << 16 | static_cast<std::uint32_t>(message[7]) << 24;
        CanFrame frame;
        frame.id = identifier & kExtendedIdMask;
        frame.extended = (identifier & 0x80000000u) != 0;
        frame.length = message[8];
        for (std::size_t i = 0; i < frame.length && i < 8; ++i) {
            frame.data[i] = message[9 + i];
        }
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace testing
}  // namespace bench
