/*
 * Turns a CAN frame into the bytes of one serial message, and a received message back into a
 * frame. Building runs from the plain layout through the CRC to COBS encoding between two zero
 * delimiters. Parsing expects a message already decoded, with its CRC checked and removed, and
 * guards only against a short one.
 */
#include "SerialMessage.h"

#include <algorithm>

#include "Cobs.h"
#include "CrcCcitt.h"

namespace NV_CAN {

std::vector<uint8_t> buildFrameMessage(const can_frame& frame, uint8_t kind) {
    // With 8 data bytes the message comes to 4 + 4 + 1 + 8 + 2 = 19 bytes, which is
    // MAX_SERIAL_MESSAGE.
    const uint8_t length = std::min<uint8_t>(frame.can_dlc, 8);
    std::vector<uint8_t> message{kind, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        message.push_back(static_cast<uint8_t>(frame.can_id >> (8 * i)));
    }
    message.push_back(length);
    message.insert(message.end(), frame.data, frame.data + length);
    const uint16_t crc = CRC_CCITT::calcCrc(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc & 0xFF));
    message.push_back(static_cast<uint8_t>(crc >> 8));
    return message;
}

std::vector<uint8_t> buildWireMessage(const can_frame& frame, uint8_t kind) {
    std::vector<uint8_t> wire{0};
    if (!cobs::encode(buildFrameMessage(frame, kind), wire)) {
        return {};
    }
    wire.push_back(0);
    return wire;
}

void parseFrameMessage(const std::vector<uint8_t>& message, can_frame& frame) {
    const size_t size = message.size();
    uint32_t identifier = frame.can_id;
    for (size_t i = 4; i < 8 && i < size; ++i) {
        const unsigned shift = static_cast<unsigned>(8 * (i - 4));
        // Replaces one byte of the identifier at a time, so a message of 6 bytes changes only the
        // low 16 bits.
        identifier = (identifier & ~(0xFFu << shift)) | (static_cast<uint32_t>(message[i]) << shift);
    }
    frame.can_id = identifier;
    if (size > 8) {
        frame.can_dlc = message[8];
    }
    for (size_t i = 0; i < frame.can_dlc && i < 8 && 9 + i < size; ++i) {
        frame.data[i] = message[9 + i];
    }
}

}  // namespace NV_CAN
