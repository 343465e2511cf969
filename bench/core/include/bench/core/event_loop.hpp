#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/core/unique_fd.hpp"

namespace bench {

// One poll loop serves every simulated device of a bench: descriptor watches, timers and
// work posted from other threads. Watches and timers are made and dropped on the loop's
// thread (or before it runs); post, call and stop may come from any thread.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;
    using ReadyHandler = std::function<void(short revents)>;

    // Stops watching its descriptor when it goes.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();
        void setEvents(short events);
        void reset();

    private:
        friend class EventLoop;
        Watch(EventLoop* loop, std::uint64_t id) : loop_(loop), id_(id) {}
        EventLoop* loop_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // Cancels its timer when it goes (a timer that has fired is already gone).
    class Timer {
    public:
        Timer() = default;
        Timer(Timer&& other) noexcept;
        Timer& operator=(Timer&& other) noexcept;
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;
        ~Timer();
        void cancel();
        bool pending() const;

    private:
        friend class EventLoop;
        Timer(EventLoop* loop, std::uint64_t id) : loop_(loop), id_(id) {}
        EventLoop* loop_ = nullptr;
        std::uint64_t id_ = 0;
    };

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    [[nodiscard]] Watch watch(int fd, short events, ReadyHandler handler);
    [[nodiscard]] Timer after(Clock::duration delay, Task task);

    void post(Task task);
    // Runs the task on the loop's thread and waits for it; inline when the loop is not
    // running or when called from the loop itself.
    void call(const Task& task);

    // Runs until stop(); stop() before run() makes run() return at once.
    void run();
    void stop();

    bool onLoopThread() const;

private:
    struct WatchEntry {
        int fd;
        short events;
        ReadyHandler handler;
    };
    struct TimerEntry {
        Clock::time_point deadline;
        Task task;
    };

    void unwatch(std::uint64_t id);
    void updateEvents(std::uint64_t id, short events);
    void cancelTimer(std::uint64_t id);
    bool timerPending(std::uint64_t id) const;
    int pollTimeoutMs() const;
    void runDueTimers();
    void runPosted();
    void drainWakeup();
    void wake();

    UniqueFd wakeFd_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, WatchEntry> watches_;
    std::map<std::uint64_t, TimerEntry> timers_;

    std::mutex postedMutex_;
    std::vector<Task> posted_;
    bool stopRequested_ = false;
    bool running_ = false;
    std::thread::id loopThread_;
};

}  // namespace bench
