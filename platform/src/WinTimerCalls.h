// The system calls behind FineSleeps on Windows, as a table that a test can replace to see
// which timer is made, which resolution is asked for and that it is given back.
#pragma once

#include <windows.h>
// after windows.h
#include <mmsystem.h>

#include <chrono>

// Windows 10 1803 and later; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::win {

struct TimerCalls {
    HANDLE (*createTimer)(DWORD flags, DWORD access);     // CreateWaitableTimerExW, unnamed
    BOOL (*setTimer)(HANDLE timer, LONGLONG dueIn100ns);  // SetWaitableTimer, relative when negative
    DWORD (*wait)(HANDLE timer, DWORD milliseconds);      // WaitForSingleObject
    BOOL (*close)(HANDLE timer);                          // CloseHandle
    UINT (*beginPeriod)(UINT milliseconds);               // timeBeginPeriod
    UINT (*endPeriod)(UINT milliseconds);                 // timeEndPeriod
};

const TimerCalls& systemTimerCalls();
// Replaces the calls for this process; nullptr puts the system's back.
void useTimerCalls(const TimerCalls* calls);

// Sleeps until `deadline` on this thread's FineSleeps timer; false when the thread has none
// (a sleep through the raised resolution or a plain sleep is then the caller's).
bool sleepOnFineTimer(std::chrono::steady_clock::time_point deadline);

}  // namespace platform::win
