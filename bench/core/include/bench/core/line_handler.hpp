#pragma once

#include <cstdint>
#include <span>

namespace bench {

// Sends one message on a line; the writer appends the CRC and frames it.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    virtual void send(std::span<const std::uint8_t> message) = 0;
};

// Receives every valid message of a line, already checked and without its CRC.
class LineHandler {
public:
    virtual ~LineHandler() = default;
    virtual void onMessage(std::span<const std::uint8_t> message, LineWriter& out) = 0;
};

}  // namespace bench
