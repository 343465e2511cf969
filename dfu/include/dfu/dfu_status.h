/*
 * Decodes a GETSTATUS answer in place: the raw bytes stay the only storage, and the accessors
 * compute status, poll time-out and state from them on each call. A byte outside the enumerators
 * is cast unchecked, so a switch over either enum needs a default.
 */
#pragma once
// The six bytes of a GETSTATUS answer and the states of the DFU state machine.
#include <array>
#include <cstdint>
#include <span>

namespace dfu {

enum class DfuState : uint8_t {
    appIdle = 0,
    appDetach = 1,
    dfuIdle = 2,
    downloadSync = 3,
    downloadBusy = 4,
    downloadIdle = 5,
    manifestSync = 6,
    manifest = 7,
    manifestWaitReset = 8,
    uploadIdle = 9,
    dfuError = 10,
};

enum class DfuStatusCode : uint8_t {
    ok = 0,
    errTarget = 1,
    errFile = 2,
    errWrite = 3,
    errErase = 4,
    errCheckErased = 5,
    errProg = 6,
    errVerify = 7,
    errAddress = 8,
    errNotDone = 9,
    errFirmware = 10,
    errVendor = 11,
    errUsbReset = 12,
    errPowerOnReset = 13,
    errUnknown = 14,
    errStalledPacket = 15,
};

struct DfuStatus {
    std::array<uint8_t, 6> bytes{};

    DfuStatusCode status() const { return static_cast<DfuStatusCode>(bytes[0]); }
    // The time-out is 24 bits, low byte first: bytes 0x2C, 0x01, 0x00 give 44 + 256 = 300 ms.
    // `make` drops anything above 0xFFFFFF.
    uint32_t pollTimeoutMs() const { return bytes[1] | (bytes[2] << 8) | (static_cast<uint32_t>(bytes[3]) << 16); }
    DfuState state() const { return static_cast<DfuState>(bytes[4]); }

    static DfuStatus make(DfuStatusCode status, uint32_t pollTimeoutMs, DfuState state) {
        return {{static_cast<uint8_t>(status), static_cast<uint8_t>(pollTimeoutMs & 0xFF),
                 static_cast<uint8_t>((pollTimeoutMs >> 8) & 0xFF), static_cast<uint8_t>((pollTimeoutMs >> 16) & 0xFF),
                 static_cast<uint8_t>(state), 0}};
    }
};

}  // namespace dfu
