#pragma once
// What a caller hands a background operation and what it reads back on every status
// query: the operation, its image and device, and where the operation stands.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dfu/guid.h"
#include "dfu/image.h"
#include "dfu/operation_code.h"
#include "dfu/result_code.h"

namespace dfu {

// The step an operation is in, as reported in `DfuOperationContext::request`.
enum class RequestCode : uint32_t {
    none = 0,
    deviceDescriptor = 0x02000000,
    dfuDescriptor = 0x03000000,
    stringDescriptor = 0x04000000,
    configurationCount = 0x05000000,
    configurationDescriptor = 0x06000000,
    interfaceCount = 0x07000000,
    alternateCount = 0x08000000,
    interfaceDescriptor = 0x09000000,
    openDevice = 0x0A000000,
    closeDevice = 0x0B000000,
    detach = 0x0C000000,
    download = 0x0D000000,
    upload = 0x0E000000,
    getStatus = 0x0F000000,
    clearStatus = 0x10000000,
    getState = 0x11000000,
    abort = 0x12000000,
    selectTarget = 0x13000000,
    awaitUnplug = 0x14000000,
    awaitPlug = 0x15000000,
    identifyAfterReenumeration = 0x16000000,
};

using ImageHandle = std::shared_ptr<const Image>;

struct DfuOperationContext {
    Guid dfuGuid = dfuInterfaceGuid;
    Guid applicationGuid = applicationInterfaceGuid;
    OperationCode operation = OperationCode::erase;
    bool option = false;
    ImageHandle image;
    // Interface path of the device; after a return, the path under which it came back.
    std::string path;
    uint8_t percent = 0;
    uint16_t transferSize = 0;
    // The last GETSTATUS answer: status, poll time-out (3 bytes), state, string index.
    std::array<uint8_t, 6> lastStatus{};
    uint32_t request = 0;
    uint32_t block = 0;
    uint32_t length = 0;
    ResultCode error = ResultCode::success;
    // After verifyMismatch: the address of the first byte that differs.
    uint32_t firstDifference = 0;
};

}  // namespace dfu
