/*
 * Runs a two-state machine over the incoming bytes and passes on each message whose frame decodes
 * and whose CRC matches. The closing zero returns it to idle, so the next frame needs an opening
 * zero of its own, as encodeFrame() writes.
 */
#include "bls2010/FrameReceiver.h"

#include <utility>

#include "bls2010/Cobs.h"
#include "bls2010/Crc16.h"

namespace bls_2010 {
namespace {

// No valid frame encodes to more bytes than this; longer runs are noise and are dropped
// instead of growing the buffer without end.
constexpr std::size_t kMaxCollected = 512;

}  // namespace

FrameReceiver::FrameReceiver(MessageHandler onMessage) : onMessage_(std::move(onMessage)) {
    collected_.reserve(kMaxCollected);
    decoded_.reserve(kMaxCollected);
}

void FrameReceiver::feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        feed(byte);
    }
}

void FrameReceiver::feed(std::uint8_t byte) {
    if (state_ == State::Idle) {
        if (byte != 0) {
            sawNoiseWhileIdle_ = true;
            return;
        }
        sawNoiseWhileIdle_ = false;
        collected_.clear();
        overflowed_ = false;
        state_ = State::Collecting;
        return;
    }
    if (byte != 0) {
        if (collected_.size() < kMaxCollected) {
            collected_.push_back(byte);
        } else {
            // The rest of an overlong run is still consumed up to its closing zero, then dropped
            // whole.
            overflowed_ = true;
        }
        return;
    }
    endFrame();
    state_ = State::Idle;
}

void FrameReceiver::endFrame() {
    // One message byte plus two CRC bytes encode to four bytes, so three or fewer cannot hold a
    // message.
    if (overflowed_ || collected_.size() <= 3 || !cobsDecode(collected_, decoded_) || decoded_.size() <= 2) {
        return;
    }
    const std::size_t length = decoded_.size() - 2;
    const unsigned received = decoded_[length] | (static_cast<unsigned>(decoded_[length + 1]) << 8);
    const std::span<const std::uint8_t> message(decoded_.data(), length);
    if (crc16(message) != received) {
        return;
    }
    // The span points into decoded_, which the next frame reuses. The handler must copy what it
    // keeps.
    onMessage_(message);
}

}  // namespace bls_2010
