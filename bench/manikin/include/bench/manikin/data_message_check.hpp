#pragma once

#include <cstdint>
#include <span>

namespace bench {

// Whether a received data message (header bit 7 clear) holds every field its flags word
// announces. The firmware reads no further into data messages from the host.
bool isCompleteDataMessage(std::span<const std::uint8_t> message);

}  // namespace bench
