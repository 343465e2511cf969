#pragma once
// The bodies of the background operations. Each returns its outcome; the caller records
// it in the context. Every wait is cut to the operation's budget on `clock`.
#include <stop_token>

#include "dfu/operation_clock.h"
#include "dfu/usb_transport.h"
#include "operation_progress.h"

namespace dfu {

ResultCode runOperation(UsbBus& bus, OperationProgress& progress, std::stop_token stop, OperationClock& clock);

}  // namespace dfu
