/*
 * Lays out request frames byte by byte. Each builder starts from makeRequest, which puts the
 * command in data[0] and a second byte, usually the node, in data[1]; it then adds its payload and
 * raises can_dlc to match. The overloads differ in the type of the value, so the caller's integer
 * type decides how many bytes are sent.
 */
#include "BusmateFrame.h"

#include <algorithm>

namespace NV_CAN::busmate_frame {

namespace {

can_frame* makeRequest(uint8_t command, uint8_t second) {
    auto* frame = new can_frame{};
    frame->can_id = REQUEST_ID;
    frame->data[0] = command;
    frame->data[1] = second;
    frame->can_dlc = 2;
    return frame;
}

// Writes the lowest byte first: 0x12345678 with offset 4 and 4 bytes gives 78 56 34 12 in
// data[4..7]. The 64-bit parameter keeps the shift by 40 for a sixth byte valid. The caller must
// keep offset + bytes within 8 and set the length itself.
void putLittleEndian(can_frame* frame, int offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        frame->data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

can_frame* make_basic(TaskID id, uint8_t node) { return makeRequest(static_cast<uint8_t>(id), node); }

can_frame* make_basic(TaskID id, uint8_t node, uint8_t value) {
    can_frame* frame = makeRequest(static_cast<uint8_t>(id), node);
    frame->data[2] = value;
    frame->can_dlc = 3;
    return frame;
}

can_frame* make_basic(TaskID id, uint8_t node, uint32_t value) {
    can_frame* frame = makeRequest(static_cast<uint8_t>(id), node);
    set_extended_id(frame, value);
    return frame;
}

can_frame* make_basic(TaskID id, uint8_t node, uint64_t value) {
    can_frame* frame = makeRequest(static_cast<uint8_t>(id), node);
    set_unique_id(frame, value);
    return frame;
}

can_frame* make_extended(TaskID id, uint32_t value) {
    can_frame* frame = makeRequest(static_cast<uint8_t>(id), 0);
    // Overwrites the second byte that makeRequest set to 0, so these frames carry no node.
    putLittleEndian(frame, 1, value, 4);
    frame->can_dlc = 5;
    return frame;
}

can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter) {
    can_frame* frame = makeRequest(static_cast<uint8_t>(ConfigMem), node);
    frame->data[2] = subcommand;
    frame->data[3] = parameter;
    frame->can_dlc = 4;
    return frame;
}

can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter, uint16_t value) {
    can_frame* frame = make_config_mem(node, subcommand, parameter);
    putLittleEndian(frame, 4, value, 2);
    frame->can_dlc = 6;
    return frame;
}

can_frame* make_config_mem(uint8_t node, uint8_t subcommand, uint8_t parameter, uint32_t value) {
    can_frame* frame = make_config_mem(node, subcommand, parameter);
    putLittleEndian(frame, 4, value, 4);
    frame->can_dlc = 8;
    return frame;
}

can_frame* make_discover(uint8_t node) { return makeRequest(static_cast<uint8_t>(Discover), node); }

can_frame* make_discover_app(uint8_t node) { return makeRequest(static_cast<uint8_t>(DiscoverApp), node); }

void set_extended_id(can_frame* frame, uint32_t value) {
    putLittleEndian(frame, 2, value, 4);
    frame->can_dlc = 6;
}

void set_unique_id(can_frame* frame, uint64_t value) {
    putLittleEndian(frame, 2, value, 6);
    frame->can_dlc = 8;
}

// Goes from the last byte down to data[2], so the last one ends up highest: length 5 with 01 02 03
// in data[2..4] gives 0x030201. The cap at 8 keeps an oversized length from reading past data.
uint64_t get_unique_id(const can_frame* frame) {
    const int end = std::min<int>(frame->can_dlc, 8);
    uint64_t value = 0;
    for (int i = end - 1; i >= 2; --i) {
        value = (value << 8) | frame->data[i];
    }
    return value;
}

}  // namespace NV_CAN::busmate_frame
