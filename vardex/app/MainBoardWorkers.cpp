/*
 * Runs steps on threads and queues their outcomes for the owner to collect. start counts a step as
 * running, finished moves it to done_, and takeEnded empties done_. mutex_ guards done_ and
 * running_ but not threads_, so start must not be called from two threads at once.
 */
#include "MainBoardWorkers.h"

#include <exception>
#include <system_error>

namespace vardex {
namespace {

// No exception may leave a thread: the step counts as failed instead.
MainBoardOutcome runGuarded(const MainBoardWorkers::Step& step) {
    try {
        return step();
    } catch (const std::exception& error) {
        return {ResultCode::UpgradeFailed, std::string("the main-board upgrade stopped: ") + error.what(), false, {}};
    } catch (...) {
        return {ResultCode::UpgradeFailed, "the main-board upgrade stopped on an unknown error", false, {}};
    }
}

}  // namespace

MainBoardWorkers::~MainBoardWorkers() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void MainBoardWorkers::start(std::size_t index, Step step, Told told) {
    {
        const std::lock_guard lock(mutex_);
        // Counted before the thread exists, so finished never lowers a count that was not yet
        // raised.
        ++running_;
    }
    try {
        threads_.emplace_back([this, index, step, told] { finished(index, runGuarded(step), told); });
    } catch (const std::system_error&) {
        // The system has no thread to spare: this manikin waits its turn like in a sequential pass.
        finished(index, runGuarded(step), told);
    }
}

std::vector<MainBoardWorkers::Ended> MainBoardWorkers::takeEnded(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // With no step running no outcome can come, so the call returns at once instead of waiting.
    if (done_.empty() && running_ > 0) ended_.wait_for(lock, wait, [this] { return !done_.empty(); });
    std::vector<Ended> ended = std::move(done_);
    done_.clear();
    return ended;
}

std::size_t MainBoardWorkers::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

void MainBoardWorkers::finished(std::size_t index, const MainBoardOutcome& outcome, const Told& told) {
    {
        const std::lock_guard lock(mutex_);
        // Both change under one lock: whoever reads running() as 0 finds the last outcomes with
        // one more takeEnded.
        done_.push_back({index, outcome});
        --running_;
    }
    ended_.notify_all();
    if (told) told(outcome);
}

}  // namespace vardex
