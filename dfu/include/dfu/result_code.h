#pragma once
// Result codes of every DFU library call. Callers compare against `success`; the
// 0x12345xxx values are the operation errors the upgrade engine knows by name.
#include <cstdint>
#include <string>

namespace dfu {

enum class ResultCode : uint32_t {
    success = 0x12340000,
    threadProblem = 0x12345001,
    noSuchDevice = 0x12345002,
    usbFailure = 0x12345003,
    badDescriptor = 0x12345004,
    noSuchTarget = 0x12345005,
    noSuchOperation = 0x12345006,
    alreadyRunning = 0x12345007,
    badParameter = 0x12345008,
    badStateMachine = 0x12345009,
    unexpected = 0x1234500A,
    dfuError = 0x1234500B,
    retryError = 0x1234500C,
    unsupported = 0x1234500D,
    // What was read back after writing differs from the image.
    verifyMismatch = 0x1234500E,
    // The device left the bus while an operation was using it.
    deviceGone = 0x12345010,
    // DfuSe file reading.
    fileNotFound = 0x12346001,
    fileReadFailed = 0x12346002,
    fileBadPrefix = 0x12346003,
    fileBadSuffix = 0x12346004,
    fileBadCrc = 0x12346005,
    fileTruncated = 0x12346006,
    fileBadTarget = 0x12346007,
    fileBadElement = 0x12346008,
    fileWriteFailed = 0x12346009,
    // A file that cannot be written into this device.
    fileNoData = 0x1234600A,
    fileWrongDevice = 0x1234600B,
    // Images against a memory mapping.
    imageOutsideMapping = 0x12347001,
    imageOverlap = 0x12347002,
};

constexpr uint32_t codeValue(ResultCode code) { return static_cast<uint32_t>(code); }
constexpr bool succeeded(ResultCode code) { return code == ResultCode::success; }

// What a code means, for a person: one phrase without a final full stop.
const char* resultCodeMeaning(ResultCode code);

// "Verify error at address 0x08001234": where a read-back first differed from the image.
std::string verifyErrorText(uint32_t address);

}  // namespace dfu
