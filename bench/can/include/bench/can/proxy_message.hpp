#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bench/can/can_frame.hpp"

namespace bench {

// The serial messages of the CAN proxy: kind, three zero bytes, identifier (u32, bit 31
// marks an extended frame), length, data.
inline constexpr std::uint8_t kHostFrameKind = 0x82;
inline constexpr std::uint8_t kProxyFrameKind = 0x86;

// A host-to-proxy message (kind 0x82) as a frame; nothing when it is malformed.
std::optional<CanFrame> parseHostFrameMessage(std::span<const std::uint8_t> message);

// The proxy-to-host message (kind 0x86) that carries a frame from the bus.
std::vector<std::uint8_t> encodeProxyFrameMessage(const CanFrame& frame);

}  // namespace bench
