#include "EndRequest_win.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "WinNamedObjects.h"
#include "WinText.h"

namespace platform::win {
namespace {

// How long a console close, log-off or shutdown waits for the run to end. The system ends
// the process once the handler returns (and, for a close, after about 5 s whatever it does),
// so the handler returns only when the run is past saving; a run that ends in time ends the
// process, this thread with it, with the run's own exit code.
constexpr DWORD kEndingWindowMs = 30'000;

std::atomic<void (*)(int)> g_onRequest{nullptr};

void deliver(int signal) {
    if (void (*onRequest)(int) = g_onRequest.load()) onRequest(signal);
}

// Services, and programs a setup running as SYSTEM starts, sit in session 0 and are told of
// every user's log-off, none of which is theirs.
bool inServicesSession() {
    DWORD session = 0;
    return ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) && session == 0;
}

BOOL WINAPI onConsoleEvent(DWORD event) { return handleConsoleEvent(event) ? TRUE : FALSE; }

// Passes the request on and lets the run end the process by itself, within the window.
void endAndWait(int signal) {
    deliver(signal);
    ::Sleep(kEndingWindowMs);
}

void tellOnStandardError(const std::string& note) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    const std::string line = note + "\n";
    DWORD written = 0;
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Waits on this process's own end-request event for as long as the process lives.
void watchOwnEvent() {
    const std::wstring name = endRequestEventName(::GetCurrentProcessId());
    NamedObject opened = openNamedObject(NamedObjectKind::Event, name);
    if (opened.outcome != NamedObject::Outcome::Opened) {
        tellOnStandardError("cannot watch for requests to end: " + namedObjectProblem(opened, name) +
                            "; the program that started this one can then only kill it");
        return;
    }
    std::thread([handle = opened.handle.release()] {
        UniqueHandle owned(handle);
        while (::WaitForSingleObject(owned.get(), INFINITE) == WAIT_OBJECT_0) {
            ::ResetEvent(owned.get());
            deliver(kTerminate);
        }
    }).detach();
}

}  // namespace

std::wstring endRequestEventName(unsigned long pid) {
    return machineWideName(L"vardex-end-request-" + std::to_wstring(pid));
}

UniqueHandle endRequestEvent(unsigned long pid) {
    return openNamedObject(NamedObjectKind::Event, endRequestEventName(pid)).handle;
}

bool handleConsoleEvent(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            deliver(kInterrupt);
            return true;
        case CTRL_LOGOFF_EVENT:
            if (inServicesSession()) return true;
            [[fallthrough]];
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            endAndWait(event == CTRL_CLOSE_EVENT ? kHangUp : kTerminate);
            return true;
        default:
            return false;
    }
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
