#pragma once
// Once a run is asked to end (a signal, Ctrl-C), it ends in order: its waits stop, its report
// is written, its locks are released. Asking again changes nothing of that, so the ending
// itself needs a bound: a run that has not ended by then is ended with a result code, never
// left hanging and never ended by a signal with a code no caller knows.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vardex {

class EndingDeadline {
public:
    // Looks at `asked` a few times a second from a thread of its own; `bound` after it first
    // says true, calls `onExpiry` there (which ends the process) unless this was destroyed.
    EndingDeadline(std::function<bool()> asked, std::chrono::milliseconds bound, std::function<void()> onExpiry);
    ~EndingDeadline();
    EndingDeadline(const EndingDeadline&) = delete;
    EndingDeadline& operator=(const EndingDeadline&) = delete;

private:
    void watch();

    std::function<bool()> asked_;
    std::chrono::milliseconds bound_;
    std::function<void()> onExpiry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    std::thread watcher_;
};

// What vardex does when its ending overran: says so on standard error and ends with 2
// ("ERROR: Upgrade failed"), as a run cut short does. Safe from any thread.
[[noreturn]] void endOverrunRun(std::chrono::seconds bound);

}  // namespace vardex
