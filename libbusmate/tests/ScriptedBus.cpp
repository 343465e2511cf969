/*
 * Stands in for the bus inside one process. A written frame is passed to the responder, its
 * answers join pushed replies in one queue, and read() takes them from the front, waiting on a
 * condition variable when there are none. One mutex guards the queue and the record of written
 * frames, so a test may write, push and read from different threads. Scripted replies are found by
 * the text form of the request.
 */
#include "ScriptedBus.h"

#include <cstdio>

namespace busmate_test {

can_frame replyFrom(uint32_t extendedId, std::initializer_list<uint8_t> data) {
    can_frame frame = standardFrame(extendedId, data);
    frame.can_id = extendedId | NV_CAN::CAN_EXTENDED_FLAG;
    return frame;
}

can_frame standardFrame(uint32_t identifier, std::initializer_list<uint8_t> data) {
    can_frame frame{};
    frame.can_id = identifier;
    uint8_t length = 0;
    for (uint8_t byte : data) {
        // Bytes past eight are dropped but still counted, so a frame with a length above 8 can be
        // made.
        if (length < 8) {
            frame.data[length] = byte;
        }
        ++length;
    }
    frame.can_dlc = length;
    return frame;
}

ScriptedBus::ScriptedBus(Responder responder, std::chrono::nanoseconds silence)
    : responder_(std::move(responder)), silence_(silence) {}

ssize_t ScriptedBus::write(const can_frame& frame) {
    std::vector<can_frame> answers;
    if (responder_) {
        // Called before the mutex is taken, so a responder may itself call push() or written()
        // without a deadlock.
        answers = responder_(frame);
    }
    const std::lock_guard lock(mutex_);
    written_.push_back(frame);
    for (const can_frame& answer : answers) {
        replies_.push_back(answer);
    }
    arrived_.notify_all();
    return 16;
}

ssize_t ScriptedBus::read(can_frame& frame, std::chrono::nanoseconds window) {
    std::unique_lock lock(mutex_);
    // A long window is cut to silence_, 20 ms by default, so that unanswered requests end quickly.
    const auto wait = std::min(window, silence_);
    if (!arrived_.wait_for(lock, wait, [this] { return !replies_.empty(); })) {
        return 0;
    }
    frame = replies_.front();
    replies_.pop_front();
    // Not 0 even for a frame without data, since 0 means that no reply came in time.
    return 9 + frame.can_dlc;
}

void ScriptedBus::push(const can_frame& reply) {
    const std::lock_guard lock(mutex_);
    replies_.push_back(reply);
    arrived_.notify_all();
}

std::vector<can_frame> ScriptedBus::written() const {
    const std::lock_guard lock(mutex_);
    return written_;
}

size_t ScriptedBus::writtenCount() const {
    const std::lock_guard lock(mutex_);
    return written_.size();
}

std::string frameText(const can_frame& frame) {
    char head[32];
    std::snprintf(head, sizeof head, "%x:%u:", frame.can_id, frame.can_dlc);
    std::string text = head;
    for (int i = 0; i < 8 && i < frame.can_dlc; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", frame.data[i]);
        text += byte;
    }
    return text;
}

std::vector<std::string> framesText(const std::vector<can_frame>& frames) {
    std::vector<std::string> texts;
    for (const can_frame& frame : frames) {
        texts.push_back(frameText(frame));
    }
    return texts;
}

}  // namespace busmate_test

namespace busmate_test {

ScriptedBus::Responder answering(std::map<std::string, std::vector<can_frame>> script) {
    return [script = std::move(script)](const can_frame& request) {
        const auto found = script.find(frameText(request));
        return found == script.end() ? std::vector<can_frame>{} : found->second;
    };
}

}  // namespace busmate_test
