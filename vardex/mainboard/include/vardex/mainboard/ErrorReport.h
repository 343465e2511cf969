#pragma once
// The error report of a failed DFU operation: its text lines, the text the progress bar
// shows and the message that lists everything.
#include <string>

#include "dfu/operation_context.h"

namespace vardex {

std::string errorCodeLine(uint32_t code);
// Empty for operations that have no line (erase).
std::string operationLine(dfu::OperationCode operation);
std::string dfuStateLine(uint8_t state);
std::string dfuStatusLine(uint8_t status);
std::string requestLine(uint32_t request);

struct ErrorReport {
    std::string progressText;
    std::string message;
};

ErrorReport buildErrorReport(const dfu::DfuOperationContext& context, int targetNumber);

}  // namespace vardex
