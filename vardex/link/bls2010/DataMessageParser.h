#pragma once

#include <cstdint>
#include <span>

#include "bls2010/VMessage.h"

namespace bls_2010 {

// Reads a received data message into `into` (cleared first): 2, or -1 when it is shorter
// than 7 bytes or a flagged field runs past its end.
int parseDataMessage(std::span<const std::uint8_t> message, VMessage& into, ElementPool& pool);

}  // namespace bls_2010
