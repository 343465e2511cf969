#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bls_2010 {

// Cuts frames out of a byte stream: a zero starts collecting, the next zero ends the
// frame; frames that are too short, do not decode or fail the CRC are dropped silently.
class FrameReceiver {
public:
    using MessageHandler = std::function<void(std::span<const std::uint8_t> message)>;

    explicit FrameReceiver(MessageHandler onMessage);

    void feed(std::uint8_t byte);
    void feed(std::span<const std::uint8_t> bytes);

private:
    enum class State { Idle, Collecting };

    void endFrame();

    MessageHandler onMessage_;
    State state_ = State::Idle;
    bool sawNoiseWhileIdle_ = false;
    bool overflowed_ = false;
    std::vector<std::uint8_t> collected_;
    std::vector<std::uint8_t> decoded_;
};

}  // namespace bls_2010
