#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "bench/can/can_frame.hpp"
#include "line_client.hpp"

namespace bench {

void PrintTo(const CanFrame& frame, std::ostream* out);

namespace testing {

// A tiny host of the configuration protocol: requests out as kind 0x82 messages, frames
// of the nodes back from kind 0x86 messages.
class CanHost {
public:
    explicit CanHost(const std::filesystem::path& port) : line_(port) {}

    static CanFrame request(std::initializer_list<std::uint8_t> bytes) {
        return CanFrame::make(kRequestId, false, bytes);
    }
    static CanFrame reply(std::uint32_t extendedId, std::initializer_list<std::uint8_t> bytes) {
        return CanFrame::make(extendedId, true, bytes);
    }

    void send(const CanFrame& frame);
    // Every frame that arrives until the line has been quiet for the given time.
    std::vector<CanFrame> framesUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(40));
    std::vector<CanFrame> ask(const CanFrame& frame, std::chrono::milliseconds quiet = std::chrono::milliseconds(40)) {
        send(frame);
        return framesUntilQuiet(quiet);
    }
    LineClient& line() { return line_; }

private:
    LineClient line_;
};

}  // namespace testing
}  // namespace bench
