#include "BusmateImpl.h"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "Diagnostics.h"
#include "Handlers.h"
#include "platform/ThreadTuning.h"

namespace NV_CAN {

namespace {

constexpr unsigned long PACING_TIMER_SLACK_NS = 1000;

// Termination signals go to the caller's threads, whose handler then sees exactly which
// locks are held; the executor only tightens its timers for frame pacing.
void prepareExecutorThread() {
    platform::keepTerminationRequestsFromThisThread();
    platform::tightenTimers(PACING_TIMER_SLACK_NS);
}

void runTask(TaskStructure& task, const std::atomic<bool>& forceAbort) {
    // The bus comes from the task's owner, because several Impl objects can share one queue.
    HandlerContext context{task.owner->bus, forceAbort};
    std::string failure;
    try {
        dispatchTask(task, context);
    } catch (const std::exception& error) {
        // An exception that left the thread function would end the whole process, so it becomes a
        // message and the executor goes on with the next task.
        failure = error.what();
    } catch (...) {
        failure = "an unknown error";
    }
    if (!failure.empty()) {
        tellUser("task " + std::to_string(static_cast<unsigned>(task.taskId)) + " ended by an error (" + failure +
                 ") before its result was complete; run the command again.");
    }
}

}  // namespace

Busmate::Impl::~Impl() {
    // The executor must be gone before the bus is detached and the members are destroyed, since a
    // running task uses both.
    waitComplete(true);
    bus.attach(nullptr);
}

// The caller must hold taskQueue.mutex. The stop request of an earlier waitComplete is cleared, or
// the new thread would leave as soon as the queue ran empty.
bool Busmate::Impl::startExecutorLocked() {
    if (executorRunning_) {
        return true;
    }
    if (executor_.joinable()) {
        executor_.join();  // it has left its loop already
    }
    taskQueue.requestStop = false;
    try {
        executor_ = std::thread([this] { runExecutor(); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "error creating thread, error code is %d\n", error.code().value());
        return false;
    }
    executorRunning_ = true;
    return true;
}

bool Busmate::Impl::executeTask(std::unique_ptr<TaskStructure> task) {
    std::unique_lock lock(taskQueue.mutex);
    taskQueue.tasks.push_back(std::move(task));
    if (!startExecutorLocked()) {
        return false;
    }
    taskQueue.signal.notify_all();
    return true;
}

void Busmate::Impl::runExecutor() {
    prepareExecutorThread();
    CrossProcessLock busLockPair(busLock, busLockTimings);
    for (;;) {
        std::unique_ptr<TaskStructure> task;
        {
            std::unique_lock lock(taskQueue.mutex);
            taskQueue.signal.wait(lock, [this] { return !taskQueue.tasks.empty() || taskQueue.requestStop; });
            if (taskQueue.tasks.empty()) {
                executorRunning_ = false;
                return;
            }
            task = std::move(taskQueue.tasks.front());
            taskQueue.tasks.pop_front();
        }
        const CrossProcessLockGuard holding(busLockPair);
        if (!holding.held()) {
            // Another program keeps the bus; the task gets no result rather than a shared bus.
            task->report(nullptr, NoResult);
            continue;
        }
        // The frames' 1 ms slots need sleeps finer than a default Windows timer tick; the
        // finer timer is held while the task runs and given back after it.
        const platform::FineSleeps fineSleeps;
        runTask(*task, taskQueue.forceAbort);
    }
}

void Busmate::Impl::waitComplete(bool force) {
    std::thread finishing;
    {
        const std::lock_guard lock(taskQueue.mutex);
        taskQueue.requestStop = true;
        if (force) {
            taskQueue.forceAbort = true;
            taskQueue.tasks.clear();
        }
        taskQueue.signal.notify_all();
        // A callback that waits must not join its own thread.
        if (executor_.joinable() && executor_.get_id() != std::this_thread::get_id()) {
            finishing = std::move(executor_);
        }
    }
    if (finishing.joinable()) {
        // Joined outside the mutex, which the executor needs to see the stop request and leave.
        finishing.join();
    }
}

}  // namespace NV_CAN
