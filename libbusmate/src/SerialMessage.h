// Layout of one CAN frame as a serial message of the proxy:
// kind, 3 zero bytes, identifier (LE32), length, data, CRC (low byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "busmate/CanFrame.h"

namespace NV_CAN {

constexpr uint8_t CMD_CAN_CONFIG = 2;
constexpr uint8_t RPL_CAN_CONFIG = 6;
constexpr uint8_t HOST_FRAME_KIND = 0x80 | CMD_CAN_CONFIG;
constexpr uint8_t PROXY_FRAME_KIND = 0x80 | RPL_CAN_CONFIG;
constexpr size_t MAX_SERIAL_MESSAGE = 19;

// The message for `frame` with its CRC appended, not yet encoded. At most 8 data bytes
// are carried, whatever the frame's length field says.
std::vector<uint8_t> buildFrameMessage(const can_frame& frame, uint8_t kind = HOST_FRAME_KIND);

// The bytes that go on the line: 0x00, the encoded message, 0x00. Empty if encoding fails.
std::vector<uint8_t> buildWireMessage(const can_frame& frame, uint8_t kind = HOST_FRAME_KIND);

// Fills `frame` from a received message (CRC already removed). Fields the message does not
// reach stay as they are; at most 8 data bytes are copied.
void parseFrameMessage(const std::vector<uint8_t>& message, can_frame& frame);

}  // namespace NV_CAN
