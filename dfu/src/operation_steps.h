#pragma once
// The bodies of the background operations. Each returns its outcome; the caller records
// it in the context.
#include <stop_token>

#include "dfu/usb_transport.h"
#include "operation_progress.h"

namespace dfu {

ResultCode runOperation(UsbBus& bus, OperationProgress& progress, std::stop_token stop);

}  // namespace dfu
