#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bls2010/CMessage.h"

namespace bls_2010 {

// Reads a received command (header bit 7 set, at least the 4 header bytes) into `into`,
// which must be empty: 1 when it was read, -2 when the id is not supported, or the
// id's error code when the body breaks its rule. Nothing when the id is not a command
// id, which makes the message a reply.
std::optional<int> parseCommand(std::span<const std::uint8_t> message, CMessage& into);

}  // namespace bls_2010
