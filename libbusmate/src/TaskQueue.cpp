/*
 * Holds the process-wide task queue, built on the first call, which the language makes
 * thread-safe.
 */
#include "TaskQueue.h"

namespace NV_CAN {

TaskQueue& TaskQueue::process() {
    static TaskQueue queue;
    return queue;
}

}  // namespace NV_CAN
