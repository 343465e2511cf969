// The node side of the bus, scripted in process: every request written may produce
// replies, and replies may also be queued up front.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FrameTransport.h"

namespace busmate_test {

// An extended-format reply from `extendedId` with the given data bytes.
can_frame replyFrom(uint32_t extendedId, std::initializer_list<uint8_t> data);
// A standard-format frame with `identifier`.
can_frame standardFrame(uint32_t identifier, std::initializer_list<uint8_t> data);

class ScriptedBus : public NV_CAN::FrameTransport {
public:
    using Responder = std::function<std::vector<can_frame>(const can_frame& request)>;

    explicit ScriptedBus(Responder responder = {}, std::chrono::nanoseconds silence = std::chrono::milliseconds(20));

    ssize_t write(const can_frame& frame) override;
    // Pops the next reply; with none queued, waits for one up to min(window, silence).
    ssize_t read(can_frame& frame, std::chrono::nanoseconds window) override;

    void push(const can_frame& reply);
    std::vector<can_frame> written() const;
    size_t writtenCount() const;

private:
    Responder responder_;
    std::chrono::nanoseconds silence_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<can_frame> replies_;
    std::vector<can_frame> written_;
};

// Text of a frame as "id:len:b0 b1 ..." (hex) for whole-value comparisons.
std::string frameText(const can_frame& frame);
std::vector<std::string> framesText(const std::vector<can_frame>& frames);

}  // namespace busmate_test

namespace busmate_test {

// A responder that answers each request (by its frameText) with fixed replies.
ScriptedBus::Responder answering(std::map<std::string, std::vector<can_frame>> script);

}  // namespace busmate_test
