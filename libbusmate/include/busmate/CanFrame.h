// The CAN frame record exchanged with the nodes (SocketCAN layout, 16 bytes).
#pragma once

#include <cstdint>

struct can_frame {
    uint32_t can_id;  // bits 0..28 identifier, bit 31 extended-frame flag
    uint8_t can_dlc;  // valid data bytes, 0..8
    uint8_t pad[3];
    uint8_t data[8];
};
static_assert(sizeof(can_frame) == 16, "can_frame is the 16-byte SocketCAN record");

namespace NV_CAN {
constexpr uint32_t CAN_EXTENDED_FLAG = 0x80000000u;
constexpr uint32_t CAN_EXTENDED_MASK = 0x1FFFFFFFu;
constexpr uint32_t REQUEST_ID = 0x7E5;
constexpr uint32_t REPLY_ID = 0x7E4;
constexpr uint8_t BROADCAST_NODE = 128;
}  // namespace NV_CAN
