// Builders and field helpers of the request frames the host sends.
#pragma once

#include <cstdint>

#include "busmate/Busmate.h"

namespace NV_CAN::busmate_frame {

// Each builder returns a new zero-filled frame with identifier REQUEST_ID; the caller owns it.
can_frame* make_basic(TaskID id, uint8_t node);
can_frame* make_basic(TaskID id, uint8_t node, uint8_t value);
can_frame* make_basic(TaskID id, uint8_t node, uint32_t value);
can_frame* make_basic(TaskID id, uint8_t node, uint64_t value);
can_frame* make_extended(TaskID id, uint32_t value);
can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter);
can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter, uint16_t value);
can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter, uint32_t value);
can_frame* make_discover(uint8_t node);
can_frame* make_discover_app(uint8_t node);

// Writes value little-endian into data[2..5]; length 6.
void set_extended_id(can_frame* frame, uint32_t value);
// Writes value bits 0..47 little-endian into data[2..7]; length 8.
void set_unique_id(can_frame* frame, uint64_t value);
// Assembles data[2..min(length,8)-1] little-endian; 0 for a frame of length 2 or less.
uint64_t get_unique_id(const can_frame* frame);

}  // namespace NV_CAN::busmate_frame
