#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

using Clock = std::chrono::steady_clock;

enum class ReadStatus {
    Data,     // at least one byte was read
    Timeout,  // nothing arrived before the deadline
    Gone,     // the device went away or failed
};

struct ReadResult {
    ReadStatus status = ReadStatus::Timeout;
    std::size_t count = 0;
};

// A bidirectional byte channel whose reads never wait past a deadline.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Writes every byte, or gives up at the deadline or on an error.
    virtual bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;
    // Reads what is available, waiting for data at most until the deadline.
    virtual ReadResult read(std::span<std::uint8_t> buffer, Clock::time_point deadline) = 0;
};

}  // namespace platform
