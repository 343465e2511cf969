// Inside of a Busmate: its bus, its executor thread and the queue it shares.
#pragma once

#include <atomic>
#include <thread>

#include "BusLink.h"
#include "CrossProcessLock.h"
#include "TaskQueue.h"
#include "busmate/Busmate.h"

namespace NV_CAN {

// Not part of the exported interface, though nested in the exported class.
struct BUSMATE_INTERNAL Busmate::Impl {
    Impl() : Impl(TaskQueue::process(), busLockNames()) {}
    Impl(TaskQueue& queue, LockNames lockNames, LockTimings lockTimings = {})
        : taskQueue(queue), busLock(std::move(lockNames)), busLockTimings(lockTimings) {}
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Queues a task and makes sure an executor runs; false if no thread could be started.
    bool executeTask(std::unique_ptr<TaskStructure> task);
    void waitComplete(bool force);

    TaskQueue& taskQueue;
    LockNames busLock;
    LockTimings busLockTimings;
    BusLink bus;

private:
    void runExecutor();
    bool startExecutorLocked();

    std::thread executor_;
    bool executorRunning_ = false;  // guarded by taskQueue.mutex
};

}  // namespace NV_CAN
