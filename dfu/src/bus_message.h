#pragma once
// The messages of the USB bus over TCP: a 2-byte little-endian length, then that many
// bytes. A TCP stream has no packets, so this framing restores them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dfu {

constexpr std::size_t largestBusMessage = 0xFFFF;

// Nothing when the body does not fit a 2-byte length.
std::optional<std::vector<uint8_t>> frameBusMessage(std::span<const uint8_t> body);

// Collects one message from a stream that arrives in pieces of any size.
class BusMessageReader {
public:
    enum class State { incomplete, complete, tooLong };

    // A message announced longer than `maximumLength` is refused before its body is read.
    explicit BusMessageReader(std::size_t maximumLength) : maximumLength_(maximumLength) {}

    // Where the next bytes go (the rest of the length, then of the body); empty once the
    // message is complete or refused.
    std::span<uint8_t> space();
    State received(std::size_t count);
    State state() const { return state_; }
    // Some of the message has arrived: a stream ending now cut it short.
    bool started() const { return haveLength_ || filled_ > 0; }
    const std::vector<uint8_t>& body() const { return body_; }

private:
    std::size_t maximumLength_;
    State state_ = State::incomplete;
    uint8_t length_[2] = {0, 0};
    bool haveLength_ = false;
    std::size_t filled_ = 0;  // bytes of the length, then of the body
    std::vector<uint8_t> body_;
};

}  // namespace dfu
