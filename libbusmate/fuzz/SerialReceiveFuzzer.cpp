// Arbitrary bytes on the proxy's line: every read must end with a frame or with none,
// and a frame never carries more than the record holds.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SerialReceiver.h"

namespace {

constexpr size_t PIPE_BYTES = 60000;  // stays within one pipe buffer, so one write suffices
constexpr std::chrono::milliseconds WINDOW{1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return 0;
    }
    const size_t length = size < PIPE_BYTES ? size : PIPE_BYTES;
    if (length > 0 && write(ends[1], data, length) != static_cast<ssize_t>(length)) {
        std::abort();
    }
    close(ends[1]);  // the line goes away once the bytes are read: the vanished-port path too

    NV_CAN::SerialReceiver receiver(ends[0]);
    // Each read consumes at least one message or ends its window; the input is finite.
    for (size_t reads = 0; reads <= length + 1; ++reads) {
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
    close(ends[0]);
    return 0;
}
