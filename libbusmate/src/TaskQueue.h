// The queue of pending tasks, shared by every Busmate of the process, with the flags
// that stop the executors and make running handlers give up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "TaskStructure.h"

namespace NV_CAN {

struct TaskQueue {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<std::unique_ptr<TaskStructure>> tasks;
    bool requestStop = false;             // guarded by mutex
    std::atomic<bool> forceAbort{false};  // once set, stays set

    // The queue every Busmate of this process shares.
    static TaskQueue& process();
};

}  // namespace NV_CAN
