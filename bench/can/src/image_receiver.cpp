#include "bench/can/image_receiver.hpp"

#include <algorithm>

namespace bench {

bool ImageReceiver::take(std::span<const std::uint8_t> bytes) {
    image_.insert(image_.end(), bytes.begin(), bytes.end());
    // A host that overruns the window has its bytes kept; the credit just ends.
    credit_ -= std::min<std::uint32_t>(credit_, static_cast<std::uint32_t>(bytes.size()));
    return credit_ == 0;
}

}  // namespace bench
