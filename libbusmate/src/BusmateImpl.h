// Inside of a Busmate: its bus, its executor thread and the queue it shares.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "BusLink.h"
#include "TaskQueue.h"
#include "busmate/Busmate.h"

namespace NV_CAN {

// Not part of the exported interface, though nested in the exported class.
struct __attribute__((visibility("hidden"))) Busmate::Impl {
    static constexpr const char* BUS_LOCK_NAME = "/configcan";

    Impl() : Impl(TaskQueue::process(), BUS_LOCK_NAME) {}
    Impl(TaskQueue& queue, std::string busLockName) : taskQueue(queue), busLock(std::move(busLockName)) {}
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Queues a task and makes sure an executor runs; false if no thread could be started.
    bool executeTask(std::unique_ptr<TaskStructure> task);
    void waitComplete(bool force);

    TaskQueue& taskQueue;
    std::string busLock;
    BusLink bus;

private:
    void runExecutor();
    bool startExecutorLocked();

    std::thread executor_;
    bool executorRunning_ = false;  // guarded by taskQueue.mutex
};

}  // namespace NV_CAN
