#pragma once
// The messages of the USB bus over TCP, as the bench reads and writes them: a 2-byte
// little-endian length, then that many bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

constexpr std::size_t kLargestBusMessage = 0xFFFF;

// Appends the framed message; false (and nothing appended) when it is too long to frame.
bool appendBusMessage(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body);

// Bytes as they arrive from a stream, handed out again as whole messages.
class BusMessageStream {
public:
    void append(std::span<const std::uint8_t> bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    // The next whole message, if one has arrived.
    std::optional<std::vector<std::uint8_t>> next();
    // Bytes of a message that has not arrived whole yet.
    std::size_t waiting() const { return pending_.size(); }

private:
    std::vector<std::uint8_t> pending_;
};

}  // namespace bench
