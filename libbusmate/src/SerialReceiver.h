// Receive side of the proxy's serial line: delimited, COBS-encoded, checksummed messages
// read from a byte source (the port's descriptor, or memory), every wait bounded by the
// caller's window.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "ByteSource.h"
#include "busmate/CanFrame.h"

namespace NV_CAN {

enum class ReceiveStatus : int {
    Empty = 0,     // a delimiter with nothing before it
    Invalid = 1,   // bytes arrived but they are not a valid message
    Valid = 3,     // a checked message, without its CRC
    TimedOut = 4,  // no delimiter within the window
};

class SerialReceiver {
public:
    // Raw bytes kept of one message; longer runs without a delimiter are read and dropped.
    static constexpr size_t RAW_CAPACITY = 131;

    // Reads the descriptor (-1: a port that never opened; nothing arrives).
    explicit SerialReceiver(int descriptor);
    explicit SerialReceiver(std::unique_ptr<ByteSource> source);

    // One message; `out` receives the message (Valid) or the raw bytes (Invalid).
    // A message cut by the end of the window is kept and completed by the next call.
    ReceiveStatus receiveCobsMessage(std::vector<uint8_t>& out, std::chrono::nanoseconds window);

    // One frame message of the proxy: > 0 (message size - 1) when `frame` was filled, 0 when
    // nothing valid arrived within the window. Empty messages are skipped; one valid message
    // of another kind is tolerated, a second ends the read.
    ssize_t readFrame(can_frame& frame, std::chrono::nanoseconds window);

private:
    enum class Next { Byte, Nothing };

    Next nextByte(uint8_t& byte, const ReceiveWindow& window);
    ReceiveStatus finishMessage(std::vector<uint8_t>& out);

    std::unique_ptr<ByteSource> source_;
    std::array<uint8_t, 256> buffer_{};
    size_t head_ = 0;
    size_t tail_ = 0;
    std::vector<uint8_t> raw_;
};

}  // namespace NV_CAN
