// The fuzz input of the reply-document target: a task selector, a node, then replies of
// 11 bytes each (kind, sender, length, 8 data bytes); kind 0 is a silent read, 1 an
// extended reply, 2 a standard reply (0x7E4), 3 a frame that is no reply (0x7E5). Shared by
// the fuzz target and the test that keeps its seeds valid.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "BusmateFrame.h"
#include "Handlers.h"

namespace reply_script {

using namespace NV_CAN;

// Kind, sender and length take one byte each and the data eight, so replyFrom reads indexes 0 to
// 10 and needs this many readable bytes; it checks no size itself.
inline constexpr size_t REPLY_BYTES = 11;

inline std::optional<can_frame> replyFrom(const uint8_t* bytes) {
    can_frame frame{};
    // Only the low two bits of the kind count, so each byte value gives one of the four kinds:
    // 0x04 is a silent read and 0x05 an extended reply.
    switch (bytes[0] & 0x03) {
        case 0:
            return std::nullopt;
        case 1:
            // The sender byte picks an id from 0x1200 to 0x12FF, the range the LightLED task in
            // taskFor addresses, so a reply can carry the very id that was asked.
            frame.can_id = CAN_EXTENDED_FLAG | (0x1200u + bytes[1]);
            break;
        case 2:
            frame.can_id = REPLY_ID;
            break;
        default:
            frame.can_id = REQUEST_ID;
            break;
    }
    frame.can_dlc = static_cast<uint8_t>(bytes[2] % 16);  // lengths above 8 are clamped by the link
    for (size_t i = 0; i < 8; ++i) frame.data[i] = bytes[3 + i];
    return frame;
}

// Callers pass the input after its first two bytes, which go to taskFor. A rest shorter than one
// reply is dropped: 25 bytes give two replies and the last 3 are ignored.
inline std::deque<std::optional<can_frame>> repliesFrom(const uint8_t* data, size_t size) {
    std::deque<std::optional<can_frame>> replies;
    for (size_t at = 0; at + REPLY_BYTES <= size; at += REPLY_BYTES) replies.push_back(replyFrom(data + at));
    return replies;
}

// One task as the public operations build it, chosen by `selector`.
inline std::unique_ptr<TaskStructure> taskFor(uint8_t selector, uint8_t node, TaskCallback callback) {
    namespace f = busmate_frame;
    const auto task = [&](uint8_t taskNode, TaskID id, can_frame* frame, uint32_t module = 0) {
        return std::make_unique<TaskStructure>(nullptr, taskNode, id, callback, frame,
                                               static_cast<Loadmodule_Id>(module));
    };
    // The remainder gives each selector byte a task: 45 runs case 5, and 19, 39 or 59 reach the
    // download in the default branch.
    switch (selector % 20) {
        case 0:
            return task(0, Discover, f::make_discover(0));
        case 1:
            return task(0, DiscoverApp, f::make_discover_app(0));
        case 2:
            return task(0, CheckDuplicates, f::make_basic(CheckDuplicates, 0));
        case 3:
            return task(node, ConfigMem, f::make_config_mem(node, 0, 10));
        case 4:
            return task(node, ConfigMem, f::make_config_mem(node, 1, 10, uint32_t{0x11223344}));
        case 5:
            return task(node, ReadAllConfigMem, f::make_config_mem(node, 0, 1));
        case 6:
            return task(node, GetUniqueId, f::make_basic(GetUniqueId, node));
        case 7:
            return task(node, SetUniqueId, f::make_basic(SetUniqueId, node, uint64_t{0xAABBCCDDEEFF}));
        case 8:
            return task(node, GetVersion, f::make_basic(GetVersion, node, uint8_t{2}), 2);
        case 9:
            return task(BROADCAST_NODE, GetVersion, f::make_basic(GetVersion, BROADCAST_NODE, uint8_t{3}), 3);
        case 10:
            return task(node, SetNodeId, f::make_basic(SetNodeId, node, uint32_t{0x1234}));
        case 11:
            return task(node, InvalidateAppAndLib, f::make_basic(InvalidateAppAndLib, node));
        case 12:
            return task(node, EnterBootloader, f::make_basic(EnterBootloader, node));
        case 13:
            return task(node, EnterApplication, f::make_basic(EnterApplication, node));
        case 14:
            // The request is the one of case 12. Only the task id differs, so it alone tells the
            // two tasks apart.
            return task(node, EnterBootloaderNoWait, f::make_basic(EnterBootloader, node));
        case 15:
            return task(BROADCAST_NODE, LightLED, f::make_extended(LightLED, 0x1200u + node));
        case 16:
            return task(node, ClearNodeId, f::make_config_mem(node, 2, 7));
        case 17:
            return task(node, ClearRange, f::make_config_mem(node, 0xF0, 0xFE));
        case 18: {
            can_frame* frame = f::make_extended(Discover, node % 2);
            // The node byte sets two fields here: 4 gives argument 0 and data byte 5, while 7
            // gives argument 1 and data byte 7. The OR keeps data[5] from being zero, and the
            // length of 6 is what makes that byte part of the frame.
            frame->data[5] = static_cast<uint8_t>(node | 1);
            frame->can_dlc = 6;
            return task(0, EyeDiagram, frame);
        }
        default: {
            // A download carries an image in place of a request frame. The node byte is also the
            // image size, from 0 (an empty image) to 255 bytes, and length has to agree with it.
            auto download = task(node, UpdateStart, nullptr, 2);
            download->image.assign(node, 0x5A);
            download->length = node;
            return download;
        }
    }
}

}  // namespace reply_script
