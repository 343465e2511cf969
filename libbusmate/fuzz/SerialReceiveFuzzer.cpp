// Arbitrary bytes on the proxy's line: every read must end with a frame or with none,
// and a frame never carries more than the record holds. The bytes come from memory, so a
// run never waits on real time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "MemorySource.h"
#include "SerialReceiver.h"

namespace {

// Never waited for: the memory source answers at once, and says "nothing" once used up.
constexpr std::chrono::milliseconds WINDOW{200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the line hands its bytes over (1..256 at a time), so that
    // messages split across reads are covered too.
    const size_t chunk = static_cast<size_t>(data[0]) + 1;
    auto source = std::make_unique<NV_CAN::MemorySource>(std::vector<uint8_t>(data + 1, data + size), chunk);
    NV_CAN::SerialReceiver receiver(std::move(source));

    // Each read consumes at least one message or finds the line used up; the input is finite.
    for (size_t reads = 0; reads <= size + 1; ++reads) {
        can_frame frame{};
        const ssize_t got = receiver.readFrame(frame, WINDOW);
        if (got < 0) {
            std::abort();
        }
        if (got == 0) {
            std::vector<uint8_t> message;
            if (receiver.receiveCobsMessage(message, WINDOW) == NV_CAN::ReceiveStatus::TimedOut) {
                break;
            }
            if (message.size() > NV_CAN::SerialReceiver::RAW_CAPACITY * 2) {
                std::abort();
            }
        }
    }
    return 0;
}
