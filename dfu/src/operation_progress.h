#pragma once
// The context of a running operation, shared between its thread (which writes) and the
// caller's status queries (which copy it).
#include <mutex>

#include "dfu/dfu_status.h"
#include "dfu/operation_context.h"

namespace dfu {

class OperationProgress {
public:
    explicit OperationProgress(DfuOperationContext context) : context_(std::move(context)) {}

    DfuOperationContext snapshot() const {
        std::lock_guard lock(mutex_);
        return context_;
    }
    DfuOperationContext initial() const { return snapshot(); }

    void request(RequestCode code, uint32_t block = 0, uint32_t length = 0) {
        std::lock_guard lock(mutex_);
        context_.request = static_cast<uint32_t>(code);
        context_.block = block;
        context_.length = length;
    }
    // A step that works on the current block without being a block of its own.
    void requestOnBlock(RequestCode code) {
        std::lock_guard lock(mutex_);
        context_.request = static_cast<uint32_t>(code);
    }
    void status(const DfuStatus& status) {
        std::lock_guard lock(mutex_);
        context_.lastStatus = status.bytes;
    }
    void percent(uint8_t value) {
        std::lock_guard lock(mutex_);
        context_.percent = value;
    }
    void transferSize(uint16_t size) {
        std::lock_guard lock(mutex_);
        context_.transferSize = size;
    }
    void path(std::string value) {
        std::lock_guard lock(mutex_);
        context_.path = std::move(value);
    }
    void difference(uint32_t address) {
        std::lock_guard lock(mutex_);
        context_.firstDifference = address;
    }
    void fail(ResultCode code) {
        std::lock_guard lock(mutex_);
        context_.error = code;
    }

private:
    mutable std::mutex mutex_;
    DfuOperationContext context_;
};

}  // namespace dfu
