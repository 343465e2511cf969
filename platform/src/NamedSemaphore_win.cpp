// A Win32 named semaphore (initial and highest count 1), machine-wide and with the suite's
// rights (WinNamedObjects). Its holder's death is told by the lock beside it (LockFile),
// since the system never gives a semaphore back by itself.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "WinNamedObjects.h"
#include "WinText.h"
#include "platform/NamedSemaphore.h"

namespace platform {
namespace {

constexpr int kSlots = 8;
// The semaphores this process holds, for the handler of a request to end.
std::array<std::atomic<HANDLE>, kSlots> g_held{};

std::wstring systemName(const std::string& name) {
    return win::machineWideName(win::wide(name.starts_with('/') ? name.substr(1) : name));
}

void record(HANDLE semaphore) {
    for (auto& slot : g_held) {
        HANDLE expected = nullptr;
        if (slot.compare_exchange_strong(expected, semaphore)) return;
    }
}

void forget(HANDLE semaphore) {
    for (auto& slot : g_held) {
        HANDLE expected = semaphore;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

HANDLE handle(void* semaphore) { return static_cast<HANDLE>(semaphore); }

}  // namespace

NamedSemaphore::NamedSemaphore(const std::string& name) {
    const std::wstring wideName = systemName(name);
    win::NamedObject opened = win::openNamedObject(win::NamedObjectKind::Semaphore, wideName);
    if (opened.outcome != win::NamedObject::Outcome::Opened) {
        problem_ = win::namedObjectProblem(opened, wideName);
        return;
    }
    semaphore_ = opened.handle.release();
}

NamedSemaphore::~NamedSemaphore() {
    release();
    if (semaphore_ != nullptr) ::CloseHandle(handle(semaphore_));
}

bool NamedSemaphore::take(std::chrono::nanoseconds bound) {
    if (semaphore_ == nullptr || held_) return held_;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(bound, {})).count();
    if (::WaitForSingleObject(handle(semaphore_), static_cast<DWORD>(std::min<long long>(milliseconds, 0x7FFFFFFF))) !=
        WAIT_OBJECT_0) {
        return false;
    }
    record(handle(semaphore_));
    held_ = true;
    return true;
}

void NamedSemaphore::adopt() {
    if (semaphore_ == nullptr || held_) return;
    record(handle(semaphore_));
    held_ = true;
}

void NamedSemaphore::release() {
    if (!held_) return;
    forget(handle(semaphore_));
    ::ReleaseSemaphore(handle(semaphore_), 1, nullptr);
    held_ = false;
}

void releaseHeldSemaphoresFromSignal() {
    for (auto& slot : g_held) {
        if (HANDLE semaphore = slot.exchange(nullptr)) ::ReleaseSemaphore(semaphore, 1, nullptr);
    }
}

// A named object goes with its last handle; there is no name to remove.
int removeNamedSemaphore(const std::string&) { return 0; }

}  // namespace platform
