/*
 * Runs descriptor handlers, then posted tasks, then due timers, round after round on the one
 * thread that called run(). The watch and timer maps have no lock and belong to that thread; the
 * posted tasks and the stop and running flags are shared under postedMutex_. Other threads change
 * those and then write to the eventfd, which ends a poll that is waiting. Watch and Timer are
 * handles that hold an id and a pointer to the loop, so the loop must outlive them.
 */
#include "bench/core/event_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <utility>

namespace bench {

// The source is left without a loop, so its destructor does not drop the entry that moved here.
EventLoop::Watch::Watch(Watch&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}

EventLoop::Watch& EventLoop::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        reset();
        loop_ = std::exchange(other.loop_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

EventLoop::Watch::~Watch() { reset(); }

void EventLoop::Watch::setEvents(short events) {
    if (loop_ != nullptr) {
        loop_->updateEvents(id_, events);
    }
}

void EventLoop::Watch::reset() {
    if (loop_ != nullptr) {
        loop_->unwatch(id_);
        loop_ = nullptr;
    }
}

EventLoop::Timer::Timer(Timer&& other) noexcept
    : loop_(std::exchange(other.loop_, nullptr)), id_(std::exchange(other.id_, 0)) {}

EventLoop::Timer& EventLoop::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        loop_ = std::exchange(other.loop_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

EventLoop::Timer::~Timer() { cancel(); }

void EventLoop::Timer::cancel() {
    if (loop_ != nullptr) {
        loop_->cancelTimer(id_);
        loop_ = nullptr;
    }
}

bool EventLoop::Timer::pending() const { return loop_ != nullptr && loop_->timerPending(id_); }

// Non-blocking, because drainWakeup() reads until nothing is left and would otherwise hang there.
EventLoop::EventLoop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventLoop::~EventLoop() = default;

EventLoop::Watch EventLoop::watch(int fd, short events, ReadyHandler handler) {
    // Watches and timers share one counter and ids are not reused, so a stale handle finds nothing
    // rather than a newer entry.
    const std::uint64_t id = nextId_++;
    watches_.emplace(id, WatchEntry{fd, events, std::move(handler)});
    return Watch(this, id);
}

EventLoop::Timer EventLoop::after(Clock::duration delay, Task task) {
    const std::uint64_t id = nextId_++;
    timers_.emplace(id, TimerEntry{Clock::now() + delay, std::move(task)});
    return Timer(this, id);
}

void EventLoop::post(Task task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    wake();
}

void EventLoop::call(const Task& task) {
    bool runInline = false;
    {
        std::lock_guard lock(postedMutex_);
        // Waiting on the loop's own thread would deadlock, as only that thread could run the
        // posted task.
        runInline = !running_ || loopThread_ == std::this_thread::get_id();
    }
    if (runInline) {
        task();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Capturing by reference works because the caller stays in wait() until the task has run.
    post([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

void EventLoop::stop() {
    {
        std::lock_guard lock(postedMutex_);
        stopRequested_ = true;
    }
    wake();
}

bool EventLoop::onLoopThread() const { return loopThread_ == std::this_thread::get_id(); }

void EventLoop::run() {
    {
        std::lock_guard lock(postedMutex_);
        running_ = true;
        loopThread_ = std::this_thread::get_id();
    }
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
        {
            std::lock_guard lock(postedMutex_);
            if (stopRequested_) {
                break;
            }
        }
        // Rebuilt each round, so watches added, changed or dropped take effect at the next poll.
        // Slot 0 is the wake descriptor, which is why fds[i] pairs with ids[i - 1].
        fds.assign(1, pollfd{wakeFd_.get(), POLLIN, 0});
        ids.clear();
        for (const auto& [id, entry] : watches_) {
            fds.push_back(pollfd{entry.fd, entry.events, 0});
            ids.push_back(id);
        }
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        // A signal merely skips the handlers for this round; any other poll error ends the loop.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            if ((fds[0].revents & POLLIN) != 0) {
                drainWakeup();
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                // A handler may have dropped this or another watch meanwhile.
                auto found = watches_.find(ids[i - 1]);
                if (found != watches_.end()) {
                    // Runs a copy, since a handler that drops its own watch would destroy the
                    // stored function while it executes.
                    ReadyHandler handler = found->second.handler;
                    handler(fds[i].revents);
                }
            }
        }
        runPosted();
        runDueTimers();
    }
    {
        // From now on call() runs inline, and a later run() does not see the old stop request.
        std::lock_guard lock(postedMutex_);
        running_ = false;
        stopRequested_ = false;
    }
    // Work posted while the loop was ending still runs, so that no caller waits forever.
    runPosted();
}

void EventLoop::unwatch(std::uint64_t id) { watches_.erase(id); }

void EventLoop::updateEvents(std::uint64_t id, short events) {
    auto found = watches_.find(id);
    if (found != watches_.end()) {
        found->second.events = events;
    }
}

void EventLoop::cancelTimer(std::uint64_t id) { timers_.erase(id); }

bool EventLoop::timerPending(std::uint64_t id) const { return timers_.count(id) != 0; }

int EventLoop::pollTimeoutMs() const {
    if (timers_.empty()) {
        // Makes poll wait without a time limit until a descriptor is ready.
        return -1;
    }
    auto earliest = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.deadline < b.second.deadline;
    });
    const auto left = earliest->second.deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline, while 1 sleeps
    // past it. The cap of 60 seconds just causes an extra round for longer timers.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

void EventLoop::runDueTimers() {
    // One time and one list of ids serve the whole pass, so a timer that a task starts with zero
    // delay waits for the next round.
    const auto now = Clock::now();
    std::vector<std::pair<Clock::time_point, std::uint64_t>> due;
    for (const auto& [id, entry] : timers_) {
        if (entry.deadline <= now) {
            due.emplace_back(entry.deadline, id);
        }
    }
    // Earliest deadline first; equal deadlines run in order of creation, by id.
    std::sort(due.begin(), due.end());
    for (const auto& [deadline, id] : due) {
        auto found = timers_.find(id);
        // A task that ran earlier in this pass may have cancelled it.
        if (found == timers_.end()) {
            continue;
        }
        // Taken out before it runs, so pending() is already false inside the task and the task may
        // replace its own Timer.
        Task task = std::move(found->second.task);
        timers_.erase(found);
        task();
    }
}

void EventLoop::runPosted() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(postedMutex_);
        // Run after the lock is released, so a task may itself post or stop; what it posts waits
        // for a later pass.
        tasks.swap(posted_);
    }
    for (Task& task : tasks) {
        task();
    }
}

void EventLoop::drainWakeup() {
    std::uint64_t count = 0;
    // The first read returns the count and resets it to zero, so several wake-ups collapse into
    // one; the next read fails and ends the loop.
    while (::read(wakeFd_.get(), &count, sizeof count) > 0) {}
}

void EventLoop::wake() {
    const std::uint64_t one = 1;
    // The count persists, so a wake-up sent before poll starts still makes it return at once. A
    // write refused because the counter is full loses nothing, as the descriptor is readable then.
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

}  // namespace bench
