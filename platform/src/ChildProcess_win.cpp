// A child program on Windows: CreateProcess with a quoted command line (never a shell), a
// hidden console of its own, standard input on NUL, only the output handles inherited, and
// membership in this process's job, so that ending this program ends its children too.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "EndRequest_win.h"
#include "WinText.h"
#include "platform/ChildProcess.h"
#include "platform/WindowsCommandLine.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Longest wait of the destructor for a killed child, so that a process which will not go cannot
// hold this program for ever.
constexpr milliseconds kReapLimit{10000};
// A process ended without being asked: as with SIGKILL elsewhere.
constexpr UINT kKilledExitCode = 128 + 9;

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

Error startError(const ChildStart& request, DWORD error) {
    return Error{"cannot start " + request.program + ": " + win::systemMessage(error), static_cast<int>(error)};
}

// Returns the first problem found, or nothing. start() calls this before it opens a handle, so a
// refused request leaves nothing to undo.
std::optional<Error> requestProblem(const ChildStart& request) {
    if (request.program.empty() || !std::filesystem::path(win::wide(request.program)).is_absolute()) {
        return Error{"cannot start \"" + request.program + "\": the program must be given as an absolute path"};
    }
    // Windows reads these texts only up to the first NUL, so "a\0b" would silently reach the child
    // as "a".
    const bool anyNul = containsNul(request.program) || containsNul(request.workingDirectory) ||
                        std::any_of(request.arguments.begin(), request.arguments.end(), containsNul);
    if (anyNul) {
        return Error{"cannot start " + request.program + ": an argument or the folder contains a NUL character"};
    }
    // Descriptor -1 is allowed and means this program's own standard handle, see handleOf(); lower
    // values are refused.
    for (const int fd : {request.standardOutput, request.standardError}) {
        if (fd < -1 || (fd >= 0 && ::_get_osfhandle(fd) == -1)) {
            return Error{"cannot start " + request.program + ": output descriptor " + std::to_string(fd) +
                         " is not open; open the output file first"};
        }
    }
    return std::nullopt;
}

// Ending this process closes the job, and the system then ends every process in it.
HANDLE childrenJob() {
    // Made at the first start and not closed here: closing the last handle would end the running
    // children. If the job cannot be made this stays null, and start() goes on without one.
    static const HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
}

// An inheritable copy of `handle` for the child; null when there is none.
UniqueHandle inheritableCopy(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    // A copy leaves the inherit flag of the original as it was. The caller owns the copy, and an
    // empty result means the child gets no such output.
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return UniqueHandle(copy);
}

// The handle is borrowed from the descriptor or from the process, so the caller must not close it.
HANDLE handleOf(int fd, DWORD standardHandle) {
    if (fd >= 0) return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return ::GetStdHandle(standardHandle);
}

// Reading NUL gives end of file at once, so a child that reads its input does not hang. The TRUE
// below makes the handle inheritable, as the handle list requires.
UniqueHandle nullInput() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The end-request events our children were asked through, open until they are reaped, so that
// a request made before a child watches for it is not lost.
class EndRequests {
public:
    // The first request for a pid opens the event, and later ones set the same handle again. The
    // lock covers both steps, so two threads cannot both add an entry.
    void set(DWORD pid) {
        std::lock_guard lock(mutex_);
        auto found = events_.find(pid);
        if (found == events_.end()) found = events_.emplace(pid, win::endRequestEvent(pid)).first;
        if (found->second.valid()) ::SetEvent(found->second.get());
    }
    // Must follow the end of the child: a set event left open could make a later process that gets
    // the same id end as soon as it watches.
    void forget(DWORD pid) {
        std::lock_guard lock(mutex_);
        events_.erase(pid);
    }

private:
    std::mutex mutex_;
    std::map<DWORD, UniqueHandle> events_;
};

EndRequests& endRequests() {
    static EndRequests requests;
    return requests;
}

// The list of handles the child may inherit: exactly these, whatever else is inheritable.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        // The first call has no list to fill: it fails by design and only reports the bytes that
        // one attribute needs. The second call then builds the list in storage_.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ok_ = ::InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
              ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                          handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritedHandles() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    // A copy would point into the storage of the other object, and both destructors would delete
    // the same list.
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    // The attribute list keeps a pointer into this vector rather than a copy, so the vector must
    // stay unchanged for as long as the list is in use.
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::string ExitStatus::describe() const {
    if (exited) {
        // Exception and status codes read as hexadecimal numbers.
        if (static_cast<unsigned>(code) >= 0xC0000000u) {
            char text[32];
            std::snprintf(text, sizeof text, "exit status 0x%08X", static_cast<unsigned>(code));
            return text;
        }
        return "exit status " + std::to_string(code);
    }
    // poll() stores code 0 with exited false when the exit code could not be read.
    return code == 0 ? "an unknown status" : "signal " + std::to_string(code);
}

// The steps depend on their order: check, prepare the handles, create the child suspended, put it
// in the job, let it run. The local handles close on return, which does not touch the child's own
// copies.
Expected<ChildProcess> ChildProcess::start(const ChildStart& request) {
    if (std::optional<Error> problem = requestProblem(request)) return *problem;
    UniqueHandle input = nullInput();
    UniqueHandle output = inheritableCopy(handleOf(request.standardOutput, STD_OUTPUT_HANDLE));
    UniqueHandle errors = inheritableCopy(handleOf(request.standardError, STD_ERROR_HANDLE));
    std::vector<HANDLE> inherited;
    // Missing outputs are left out. Two outputs on one descriptor still give two entries, as each
    // was duplicated separately.
    for (const UniqueHandle* handle : {&input, &output, &errors}) {
        if (handle->valid() && std::find(inherited.begin(), inherited.end(), handle->get()) == inherited.end()) {
            inherited.push_back(handle->get());
        }
    }
    const InheritedHandles inheritance(inherited);
    if (!inheritance.ok()) return startError(request, ::GetLastError());

    STARTUPINFOEXW startup{};
    // The size must be that of the extended structure, because EXTENDED_STARTUPINFO_PRESENT tells
    // the system to read the attribute list behind the plain part.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = inheritance.list();

    const std::wstring program = win::wide(request.program);
    // Not const, since CreateProcessW may write into this buffer.
    std::wstring commandLine = win::wide(windowsCommandLine(request.program, request.arguments));
    const std::wstring folder = win::wide(request.workingDirectory);
    DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
    if (request.ownProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP;
    PROCESS_INFORMATION started{};
    // The list only narrows inheritance, so the inherit argument must be true for it to work. An
    // empty folder means the child starts in this program's current one.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !inherited.empty(), flags, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started)) {
        return startError(request, ::GetLastError());
    }
    UniqueHandle thread(started.hThread);
    UniqueHandle process(started.hProcess);
    // In the job before it runs a single instruction, so it can start nothing outside it.
    if (HANDLE job = childrenJob(); job != nullptr) ::AssignProcessToJobObject(job, process.get());
    ::ResumeThread(thread.get());
    return ChildProcess(static_cast<pid_t>(started.dwProcessId), std::move(process));
}

// There is no descriptor to watch on Windows; the end shows on the process handle, through poll()
// or waitUntil().
int ChildProcess::endDescriptor() const { return -1; }

// Setting the other pid to -1 turns its destructor into a no-op; otherwise destroying the
// moved-from object would go on to act on a child it no longer owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      end_(std::move(other.end_)),
      status_(std::move(other.status_)),
      reaped_(other.reaped_) {}

// A child still running is killed, not asked. The wait is needed because TerminateProcess returns
// before the process is gone, and reap() acts only once a status is known.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    if (!status_) {
        kill();
        waitUntil(Clock::now() + kReapLimit);
    }
    reap();
}

void ChildProcess::poll() {
    if (pid_ <= 0 || status_ || !end_.valid()) return;
    // The wait with no timeout decides whether the child has ended. The exit code alone could not,
    // as a running process reports 259, which a program may also return.
    if (::WaitForSingleObject(end_.get(), 0) != WAIT_OBJECT_0) return;
    DWORD code = 0;
    if (::GetExitCodeProcess(end_.get(), &code)) {
        status_ = ExitStatus{true, static_cast<int>(code)};
    } else {
        status_ = ExitStatus{false, 0};
    }
}

// Only a child with a known status is reaped, and only once; afterwards requestEnd() and kill() do
// nothing.
void ChildProcess::reap() {
    if (pid_ <= 0 || !status_ || reaped_) return;
    endRequests().forget(static_cast<DWORD>(pid_));
    reaped_ = true;
}

void ChildProcess::waitUntil(Clock::time_point deadline) {
    // Polling comes first, so a child that has already ended gets its status even when the
    // deadline has passed.
    for (poll(); !status_ && end_.valid(); poll()) {
        // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down would return early.
        // Each wait is at most a minute, which keeps the count within a DWORD, and the loop
        // carries longer deadlines.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) return;
        ::WaitForSingleObject(end_.get(), static_cast<DWORD>(std::min<milliseconds::rep>(left.count(), 60'000)));
    }
}

// Numbers 15, 2 and 1 set the child's event and leave the ending to the child; others, such as 9,
// terminate it at once with exit code 137.
void ChildProcess::signal(int number) const {
    if (number == win::kTerminate || number == win::kInterrupt || number == win::kHangUp) {
        requestEnd();
    } else {
        kill();
    }
}

void ChildProcess::requestEnd() const {
    if (pid_ > 0 && !status_ && !reaped_) endRequests().set(static_cast<DWORD>(pid_));
}

void ChildProcess::kill() const {
    if (pid_ > 0 && !reaped_ && end_.valid()) ::TerminateProcess(end_.get(), kKilledExitCode);
}

}  // namespace platform
