#include <algorithm>
#include <atomic>

#include "WinTimerCalls.h"
#include "platform/ThreadTuning.h"

namespace platform {
namespace {

constexpr UINT kFinePeriodMs = 1;
// A sleep is never longer than this in one wait, so that a timer that never fires costs one
// slot of the line, not the run.
constexpr DWORD kLongestWaitMs = 1000;

using PeriodCall = UINT(WINAPI*)(UINT);

// timeBeginPeriod and timeEndPeriod, from System32's winmm, loaded only when needed: winmm
// brings user32, which would make a console program a windowed one to the system (its
// console handler then hears of no log-off or shutdown).
PeriodCall periodCall(const char* name) {
    static const HMODULE winmm = ::LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return winmm != nullptr ? reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(::GetProcAddress(winmm, name)))
                            : nullptr;
}

UINT callPeriod(const char* name, UINT milliseconds) {
    const PeriodCall call = periodCall(name);
    return call != nullptr ? call(milliseconds) : TIMERR_NOCANDO;
}

const win::TimerCalls kSystemCalls{
    [](DWORD flags, DWORD access) { return ::CreateWaitableTimerExW(nullptr, nullptr, flags, access); },
    [](HANDLE timer, LONGLONG dueIn100ns) {
        LARGE_INTEGER due{};
        due.QuadPart = dueIn100ns;
        return ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    },
    [](HANDLE timer, DWORD milliseconds) { return ::WaitForSingleObject(timer, milliseconds); },
    [](HANDLE timer) { return ::CloseHandle(timer); },
    [](UINT milliseconds) { return callPeriod("timeBeginPeriod", milliseconds); },
    [](UINT milliseconds) { return callPeriod("timeEndPeriod", milliseconds); },
};

std::atomic<const win::TimerCalls*> g_calls{&kSystemCalls};
const win::TimerCalls& calls() { return *g_calls.load(); }

// The innermost FineSleeps of this thread.
thread_local FineSleeps* t_current = nullptr;
thread_local HANDLE t_timer = nullptr;

}  // namespace

namespace win {

const TimerCalls& systemTimerCalls() { return kSystemCalls; }

void useTimerCalls(const TimerCalls* replacement) {
    g_calls.store(replacement != nullptr ? replacement : &kSystemCalls);
}

bool sleepOnFineTimer(std::chrono::steady_clock::time_point deadline) {
    if (t_timer == nullptr) return false;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    // Due times count in 100 ns units; negative means "from now", which no clock change moves.
    const auto units = std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>>(left);
    if (!calls().setTimer(t_timer, -std::max<LONGLONG>(units.count(), 1))) return false;
    const auto bound = std::chrono::ceil<std::chrono::milliseconds>(left).count() + 1;
    const DWORD waited = calls().wait(t_timer, static_cast<DWORD>(std::min<long long>(bound, kLongestWaitMs)));
    return waited == WAIT_OBJECT_0 || waited == WAIT_TIMEOUT;
}

}  // namespace win

void keepTerminationRequestsFromThisThread() {}

// The system's timer resolution is process-wide; FineSleeps is what makes sleeps fine.
bool tightenTimers(std::uint64_t) { return false; }

FineSleeps::FineSleeps() : outer_(t_current) {
    if (t_timer == nullptr) {
        timer_ = calls().createTimer(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (timer_ != nullptr) {
            t_timer = timer_;
        } else {
            // Before Windows 10 1803: the system's resolution, for as long as the task runs.
            raisedPeriod_ = calls().beginPeriod(kFinePeriodMs) == TIMERR_NOERROR;
        }
    }
    t_current = this;
}

FineSleeps::~FineSleeps() {
    t_current = outer_;
    if (timer_ != nullptr) {
        t_timer = nullptr;
        calls().close(timer_);
    }
    if (raisedPeriod_) calls().endPeriod(kFinePeriodMs);
}

}  // namespace platform
