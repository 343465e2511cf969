/*
 * Sends DFU class requests to one interface of a device and turns the outcome into result codes.
 * The requests end in send() or receive(), which share failure(); the DfuSe commands take a longer
 * way, as downloads to block 0 with the command code as first byte.
 */
#include "dfu/dfu_requests.h"

#include <array>

namespace dfu {
namespace {

constexpr uint8_t classOut = 0x21;
constexpr uint8_t classIn = 0xA1;

std::array<uint8_t, 4> littleEndian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

}  // namespace

// Keeps the raw transfer status beside the coarser code, and a later success does not reset it. A
// stall is how a device refuses a request, hence dfuError.
ResultCode DfuRequests::failure(TransferStatus status) {
    lastFailure_ = status;
    return status == TransferStatus::gone    ? ResultCode::deviceGone
           : status == TransferStatus::stall ? ResultCode::dfuError
                                             : ResultCode::usbFailure;
}

ResultCode DfuRequests::send(DfuRequest request, uint16_t value, std::span<const uint8_t> data) {
    const SetupPacket setup{classOut, static_cast<uint8_t>(request), value, interface_,
                            static_cast<uint16_t>(data.size())};
    const TransferResult result = device_.control(setup, data);
    return result.ok() ? ResultCode::success : failure(result.status);
}

Result<std::vector<uint8_t>> DfuRequests::receive(DfuRequest request, uint16_t value, uint16_t length) {
    const SetupPacket setup{classIn, static_cast<uint8_t>(request), value, interface_, length};
    TransferResult result = device_.control(setup, {});
    if (!result.ok()) return failure(result.status);
    return std::move(result.data);
}

// The timeout travels in the request's value field, in milliseconds, with no data stage.
ResultCode DfuRequests::detach(uint16_t timeoutMs) { return send(DfuRequest::detach, timeoutMs, {}); }

ResultCode DfuRequests::download(uint16_t block, std::span<const uint8_t> data) {
    return send(DfuRequest::download, block, data);
}

Result<std::vector<uint8_t>> DfuRequests::upload(uint16_t block, uint16_t length) {
    return receive(DfuRequest::upload, block, length);
}

Result<DfuStatus> DfuRequests::getStatus() {
    Result<std::vector<uint8_t>> answer = receive(DfuRequest::getStatus, 0, 6);
    if (!answer.ok()) return answer.code();
    // The copy below fills a 6-byte status, so an answer of another size is refused.
    if (answer->size() != 6) return ResultCode::badStateMachine;
    DfuStatus status;
    std::copy(answer->begin(), answer->end(), status.bytes.begin());
    return status;
}

ResultCode DfuRequests::clearStatus() { return send(DfuRequest::clearStatus, 0, {}); }

Result<DfuState> DfuRequests::getState() {
    Result<std::vector<uint8_t>> answer = receive(DfuRequest::getState, 0, 1);
    if (!answer.ok()) return answer.code();
    if (answer->size() != 1) return ResultCode::badStateMachine;
    return static_cast<DfuState>(answer->front());
}

ResultCode DfuRequests::abort() { return send(DfuRequest::abort, 0, {}); }

// The argument follows the code byte directly: erasePage(0x08004000) sends the erase code and then
// 00 40 00 08, five bytes in all.
ResultCode DfuRequests::command(DfuseCommand code, std::span<const uint8_t> argument) {
    std::vector<uint8_t> data{static_cast<uint8_t>(code)};
    data.insert(data.end(), argument.begin(), argument.end());
    return download(0, data);
}

ResultCode DfuRequests::setAddressPointer(uint32_t address) {
    return command(DfuseCommand::setAddressPointer, littleEndian(address));
}

ResultCode DfuRequests::erasePage(uint32_t address) { return command(DfuseCommand::erase, littleEndian(address)); }

// With no argument the erase command is the code byte alone, and that absence of an address is
// what makes it a mass erase.
ResultCode DfuRequests::massErase() { return command(DfuseCommand::erase, {}); }

}  // namespace dfu
