/*
 * Builds a frame whose length counts the bytes stored; the unused tail stays zero, so frames with
 * equal content compare equal.
 */
#include "bench/can/can_frame.hpp"

namespace bench {

CanFrame CanFrame::make(std::uint32_t id, bool extended, std::initializer_list<std::uint8_t> bytes) {
    CanFrame frame;
    frame.id = id;
    frame.extended = extended;
    for (std::uint8_t byte : bytes) {
        if (frame.length == frame.data.size()) {
            break;
        }
        frame.data[frame.length++] = byte;
    }
    return frame;
}

}  // namespace bench
