/*
 * Runs each operation on its own thread and keeps it in a map under its handle. Launching checks
 * the context, starts the thread and only then files the entry; status queries copy a snapshot of
 * the progress that thread updates. An ended operation stays in the map, so its result remains
 * readable until a stop removes it. One mutex guards the map, the listener and the handle counter.
 */
#include "dfu/background_operations.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "operation_steps.h"

namespace dfu {

using EndListener = BackgroundOperations::EndListener;

class BackgroundOperations::Running {
public:
    explicit Running(DfuOperationContext context) : progress_(std::move(context)) {}

    void start(std::shared_ptr<UsbBus> bus, std::shared_ptr<OperationClock> clock,
               std::shared_ptr<const EndListener> onEnd) {
        thread_ = std::jthread(
            [this, bus = std::move(bus), clock = std::move(clock), onEnd = std::move(onEnd)](std::stop_token stop) {
                const ResultCode outcome = runOperation(*bus, progress_, stop, *clock);
                // A failure that follows a stop request is not recorded as an error, since the
                // stop itself may have caused it.
                if (!succeeded(outcome) && !stop.stop_requested()) progress_.fail(outcome);
                // Set before the listener runs, so a launch it prompts on another thread for the
                // same path is not refused as already running.
                finished_.store(true);
                if (onEnd && *onEnd) (*onEnd)();
            });
    }

    void stop() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

    bool finished() const { return finished_.load(); }
    DfuOperationContext snapshot() const { return progress_.snapshot(); }

private:
    OperationProgress progress_;
    std::atomic<bool> finished_{false};
    // Declared last so that it is destroyed first: its destructor joins the thread while the
    // progress and the flag it uses still exist.
    std::jthread thread_;
};

namespace {

bool needsImage(OperationCode operation) {
    return operation == OperationCode::erase || operation == OperationCode::upgrade;
}

}  // namespace

BackgroundOperations::BackgroundOperations(std::shared_ptr<UsbBus> bus, std::shared_ptr<OperationClock> clock)
    : bus_(std::move(bus)), clock_(clock ? std::move(clock) : steadyOperationClock()) {}

BackgroundOperations::~BackgroundOperations() {
    std::lock_guard lock(mutex_);
    for (auto& [handle, running] : running_) running->stop();
}

void BackgroundOperations::setEndListener(EndListener listener) {
    std::lock_guard lock(mutex_);
    // Each operation shares ownership of the listener it was started with, so replacing it here
    // leaves running operations on the old one.
    endListener_ = std::make_shared<const EndListener>(std::move(listener));
}

Result<OperationHandle> BackgroundOperations::launch(const DfuOperationContext& context) {
    if (!bus_ || context.path.empty()) return ResultCode::badParameter;
    if (needsImage(context.operation) && !context.image) return ResultCode::badParameter;
    // An upload reads back and compares with the image it is given; reading a device's
    // memory into a file is not offered.
    if (context.operation == OperationCode::upload && !context.image) return ResultCode::unsupported;
    if (context.operation < OperationCode::detach || context.operation > OperationCode::upgrade) {
        return ResultCode::badParameter;
    }
    std::lock_guard lock(mutex_);
    for (const auto& [handle, running] : running_) {
        if (!running->finished() && running->snapshot().path == context.path) return ResultCode::alreadyRunning;
    }
    DfuOperationContext initial = context;
    initial.percent = 0;
    initial.error = ResultCode::success;
    auto running = std::make_unique<Running>(std::move(initial));
    try {
        running->start(bus_, clock_, endListener_);
    } catch (const std::system_error&) {
        // Without a thread nothing is filed and no handle is used up.
        return ResultCode::threadProblem;
    }
    const OperationHandle handle = nextHandle_;
    // Wraps from UINT32_MAX to 1, so 0 is never handed out.
    nextHandle_ = nextHandle_ == UINT32_MAX ? 1 : nextHandle_ + 1;
    running_.emplace(handle, std::move(running));
    return handle;
}

ResultCode BackgroundOperations::status(OperationHandle handle, DfuOperationContext& context) const {
    std::lock_guard lock(mutex_);
    const auto found = running_.find(handle);
    if (found == running_.end()) return ResultCode::badParameter;
    context = found->second->snapshot();
    return ResultCode::success;
}

ResultCode BackgroundOperations::stop(OperationHandle handle, DfuOperationContext* context) {
    std::unique_ptr<Running> running;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(handle);
        if (found == running_.end()) return ResultCode::badParameter;
        // Taken out under the lock but joined after it is released, so other calls need not wait
        // while this thread winds down.
        running = std::move(found->second);
        running_.erase(found);
    }
    running->stop();
    if (context != nullptr) *context = running->snapshot();
    return ResultCode::success;
}

}  // namespace dfu
