/*
 * Turns console events and a named event into calls of one callback with a signal number.
 * watchEndRequests() stores the callback first, then, once per process, registers the console
 * handler and starts a detached thread on the process's own event. Both routes end in deliver(),
 * which runs on other threads, hence the atomic pointer. Another process reaches the thread by
 * setting the event that endRequestEvent() opens for its id.
 */
#include "EndRequest_win.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace platform::win {
namespace {

std::atomic<void (*)(int)> g_onRequest{nullptr};

void deliver(int signal) {
    if (void (*onRequest)(int) = g_onRequest.load()) onRequest(signal);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            deliver(kInterrupt);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            deliver(kHangUp);
            return TRUE;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            deliver(kTerminate);
            return TRUE;
        default:
            return FALSE;
    }
}

// Waits on this process's own end-request event for as long as the process lives.
void watchOwnEvent() {
    UniqueHandle event = endRequestEvent(::GetCurrentProcessId());
    if (!event.valid()) return;
    std::thread([handle = event.release()] {
        UniqueHandle owned(handle);
        // The reset comes before the callback, so a request made while the callback runs wakes the
        // loop again.
        while (::WaitForSingleObject(owned.get(), INFINITE) == WAIT_OBJECT_0) {
            ::ResetEvent(owned.get());
            deliver(kTerminate);
        }
    }).detach();
}

}  // namespace

UniqueHandle endRequestEvent(unsigned long pid) {
    const std::wstring name = L"Local\\vardex-end-request-" + std::to_wstring(pid);
    return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

void watchEndRequests(void (*onRequest)(int signal)) {
    g_onRequest.store(onRequest);
    static const bool watching = [] {
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        watchOwnEvent();
        return true;
    }();
    (void)watching;
}

}  // namespace platform::win
