#pragma once
// DFU class requests on one interface of an open device, with the command set of the
// STM32 boot loader carried in download block 0.
#include <cstdint>
#include <span>
#include <vector>

#include "dfu/dfu_status.h"
#include "dfu/result.h"
#include "dfu/usb_transport.h"

namespace dfu {

enum class DfuRequest : uint8_t {
    detach = 0,
    download = 1,
    upload = 2,
    getStatus = 3,
    clearStatus = 4,
    getState = 5,
    abort = 6
};

enum class DfuseCommand : uint8_t { setAddressPointer = 0x21, erase = 0x41, readUnprotect = 0x92 };

class DfuRequests {
public:
    DfuRequests(UsbDevice& device, uint8_t interfaceNumber) : device_(device), interface_(interfaceNumber) {}

    ResultCode detach(uint16_t timeoutMs);
    ResultCode download(uint16_t block, std::span<const uint8_t> data);
    Result<std::vector<uint8_t>> upload(uint16_t block, uint16_t length);
    Result<DfuStatus> getStatus();
    ResultCode clearStatus();
    Result<DfuState> getState();
    ResultCode abort();

    // Commands in block 0. An erase without an address erases everything.
    ResultCode setAddressPointer(uint32_t address);
    ResultCode erasePage(uint32_t address);
    ResultCode massErase();

    // How the last failed transfer ended: a stall is the device refusing, not leaving.
    TransferStatus lastFailure() const { return lastFailure_; }

private:
    ResultCode send(DfuRequest request, uint16_t value, std::span<const uint8_t> data);
    Result<std::vector<uint8_t>> receive(DfuRequest request, uint16_t value, uint16_t length);
    ResultCode command(DfuseCommand command, std::span<const uint8_t> argument);
    ResultCode failure(TransferStatus status);

    UsbDevice& device_;
    uint8_t interface_;
    TransferStatus lastFailure_ = TransferStatus::ok;
};

}  // namespace dfu
