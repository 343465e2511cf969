/*
 * Fetches a device's USB descriptors by control transfers and turns them into checked values. The
 * read functions send the requests, while the parse functions work on bytes alone and need no
 * device. A failed transfer becomes noSuchDevice or usbFailure, and an answer of the wrong shape
 * becomes badDescriptor, so a caller can tell a device that did not answer from one that answered
 * with something unusable.
 */
#include "dfu/descriptors.h"

#include <algorithm>

namespace dfu {
namespace {

constexpr uint8_t typeDevice = 1;
constexpr uint8_t typeConfiguration = 2;
constexpr uint8_t typeString = 3;
constexpr uint8_t typeInterface = 4;
constexpr uint8_t typeDfuFunctional = 0x21;
constexpr uint16_t languageUsEnglish = 0x0409;

// The value field holds the type in its high byte and the index in its low byte: string 2 is asked
// for as 0x0302.
TransferResult getDescriptor(UsbDevice& device, uint8_t type, uint8_t index, uint16_t language, uint16_t length) {
    const SetupPacket setup{0x80, 6, static_cast<uint16_t>((type << 8) | index), language, length};
    return device.control(setup, {});
}

ResultCode transferError(const TransferResult& result) {
    return result.status == TransferStatus::gone ? ResultCode::noSuchDevice : ResultCode::usbFailure;
}

// The first byte tells how many bytes follow: 0x20AC takes the third branch and becomes E2 82 AC.
void appendUtf8(std::string& text, uint32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

Result<ConfigurationInfo> parseConfiguration(std::span<const uint8_t> bytes) {
    ConfigurationInfo info;
    if (bytes.size() < 9 || bytes[1] != typeConfiguration) return ResultCode::badDescriptor;
    size_t at = 0;
    // Each descriptor begins with its own length and type, so unknown types are stepped over by
    // their length.
    while (at < bytes.size()) {
        const uint8_t length = bytes[at];
        // A length below 2 cannot cover its own header, and a zero would keep the loop in place
        // for ever.
        if (length < 2 || at + length > bytes.size()) return ResultCode::badDescriptor;
        const auto descriptor = bytes.subspan(at, length);
        if (descriptor[1] == typeInterface && length >= 9) {
            info.interfaces.push_back(
                {descriptor[2], descriptor[3], descriptor[5], descriptor[6], descriptor[7], descriptor[8]});
        } else if (descriptor[1] == typeDfuFunctional && length >= 9 && !info.dfuFunctional) {
            DfuFunctionalDescriptor functional;
            std::copy_n(descriptor.begin(), 9, functional.bytes.begin());
            info.dfuFunctional = functional;
        }
        at += length;
    }
    return info;
}

Result<std::string> parseStringDescriptor(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[1] != typeString || bytes[0] > bytes.size()) return ResultCode::badDescriptor;
    std::string text;
    // An odd length loses its last byte, since text is read in 2-byte units: 7 ends the text at 6.
    const size_t end = bytes[0] & ~size_t{1};
    for (size_t at = 2; at + 1 < end; at += 2) {
        uint32_t unit = static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < end) {
            const uint32_t low = static_cast<uint32_t>(bytes[at + 2] | (bytes[at + 3] << 8));
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra
                // step skips the second unit.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        appendUtf8(text, unit);
    }
    return text;
}

Result<DeviceDescriptor> readDeviceDescriptor(UsbDevice& device) {
    const TransferResult result = getDescriptor(device, typeDevice, 0, 0, 18);
    if (!result.ok()) return transferError(result);
    if (result.data.size() != 18 || result.data[1] != typeDevice) return ResultCode::badDescriptor;
    DeviceDescriptor descriptor;
    std::copy_n(result.data.begin(), 18, descriptor.bytes.begin());
    return descriptor;
}

Result<ConfigurationInfo> readConfiguration(UsbDevice& device) {
    // The first 9 bytes carry the total length in bytes 2 and 3, which sizes the second request
    // for the whole set.
    const TransferResult head = getDescriptor(device, typeConfiguration, 0, 0, 9);
    if (!head.ok()) return transferError(head);
    if (head.data.size() < 4) return ResultCode::badDescriptor;
    const auto total = static_cast<uint16_t>(head.data[2] | (head.data[3] << 8));
    const TransferResult whole = getDescriptor(device, typeConfiguration, 0, 0, total);
    if (!whole.ok()) return transferError(whole);
    return parseConfiguration(whole.data);
}

Result<std::string> readString(UsbDevice& device, uint8_t index) {
    if (index == 0) return ResultCode::badParameter;
    // 255 is the most a descriptor's 1-byte length can state, so one request is enough.
    const TransferResult result = getDescriptor(device, typeString, index, languageUsEnglish, 255);
    if (!result.ok()) return transferError(result);
    return parseStringDescriptor(result.data);
}

}  // namespace dfu
