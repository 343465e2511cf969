#pragma once
// Erase, upgrade, return to application and detach, each on a thread of its own. The
// caller launches, queries the status as often as it likes and stops; the handle is
// the operation's token. Percent reaches exactly 100 only when an operation is done.
// Each operation has a budget of time on `clock`; one that runs out of it ends with
// retryError, however long the device asks to be waited for.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "dfu/operation_clock.h"
#include "dfu/operation_context.h"
#include "dfu/result.h"
#include "dfu/usb_transport.h"

namespace dfu {

using OperationHandle = uint32_t;

class BackgroundOperations {
public:
    explicit BackgroundOperations(std::shared_ptr<UsbBus> bus,
                                  std::shared_ptr<OperationClock> clock = steadyOperationClock());
    BackgroundOperations(const BackgroundOperations&) = delete;
    BackgroundOperations& operator=(const BackgroundOperations&) = delete;
    ~BackgroundOperations();

    // Called on an operation's own thread as it ends (done, failed or stopped), after its
    // final status can be read: a caller that polls may look at once instead of at its
    // next tick. It must not call back into this object; operations launched later get it.
    using EndListener = std::function<void()>;
    void setEndListener(EndListener listener);

    Result<OperationHandle> launch(const DfuOperationContext& context);
    // Fills `context` with the operation's current status.
    ResultCode status(OperationHandle handle, DfuOperationContext& context) const;
    // Ends the operation (waiting for its thread) and, when given, fills `context`.
    ResultCode stop(OperationHandle handle, DfuOperationContext* context);

    class Running;

private:
    std::shared_ptr<UsbBus> bus_;
    std::shared_ptr<OperationClock> clock_;
    mutable std::mutex mutex_;
    std::map<OperationHandle, std::unique_ptr<Running>> running_;
    std::shared_ptr<const EndListener> endListener_;
    OperationHandle nextHandle_ = 1;
};

}  // namespace dfu
