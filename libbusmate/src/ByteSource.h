// Where the receive path gets its bytes: the serial port's descriptor, or memory (fuzz
// targets and tests, which must not wait on real time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace NV_CAN {

// The span of one receive on the monotonic clock.
struct ReceiveWindow {
    timespec start;
    timespec deadline;
};

// For a source that cannot be read this slot (a port that vanished answers every wait at
// once): sleeps out the current 0.1 s slot of the window instead of spinning, never past
// its deadline.
void sleepOutSlot(const ReceiveWindow& window);

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes that arrive within the window; 0 when none came in time.
    virtual size_t receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) = 0;
};

}  // namespace NV_CAN
