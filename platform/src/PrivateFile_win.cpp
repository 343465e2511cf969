// Files of this process in the user's own temporary folder. A reparse point (a link) at the
// path is refused, never followed; reading and removing touch the path only while it still
// names the file that was created.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "TextLines.h"
#include "WinFiles.h"
#include "WinText.h"
#include "platform/PrivateFile.h"

namespace platform {
namespace {

// FileDispositionInfoEx (Windows 10 1709), named by the headers only for that target.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Windows tells the file by its volume and index; no handle is kept open for it, since an open
// handle would keep a removed file's name in place.
constexpr int kPinned = 1;

constexpr const char* kWhatToDo = "; remove it or set TEMP to a folder of your own";

std::string errorText(DWORD error) { return win::systemMessage(error); }

bool malformed(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }

// Clears the way for a fresh file; empty when the path is free now. GetFileAttributesW describes a
// link itself and not its target, so a link is noticed before DeleteFileW is reached.
std::string clearPath(const std::string& path) {
    const std::wstring name = win::wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing folder gives ERROR_PATH_NOT_FOUND instead and is reported here rather than by
        // the later create.
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return "cannot look at " + path + ": " + errorText(error) + "; check that its folder exists and is ours";
    }
    // Tested before the directory bit, since a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return path + " is a symbolic link, which is not followed" + kWhatToDo;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return path + " exists and is not a regular file" + kWhatToDo;
    if (!::DeleteFileW(name.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return "cannot remove the old " + path + ": " + errorText(::GetLastError()) + kWhatToDo;
    }
    return {};
}

// The file at `path` opened without following a link, when it is still `device`/`inode`.
HANDLE openSame(const std::string& path, DWORD access, std::uint64_t device, std::uint64_t inode) {
    // The object's own descriptor may still be open for writing; without FILE_SHARE_WRITE this
    // open would fail against it. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, whose identity
    // then does not match.
    HANDLE file = ::CreateFileW(win::wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    const auto identity = win::identityOf(file);
    // An index is unique only within its volume, so both must match. The check is made on the open
    // handle, so the file checked is the one the caller goes on to use, even if the path is given
    // to another file meanwhile.
    if (!identity || identity->volume != device || identity->index != inode) {
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Appends up to `limit` bytes to `text`; false on a read error. The end of the file is a
// successful read of zero bytes, so a short file is no error.
bool readUpTo(HANDLE file, std::size_t limit, std::string& text) {
    char chunk[16 * 1024];
    while (limit > 0) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, static_cast<DWORD>(std::min(limit, sizeof chunk)), &got, nullptr)) return false;
        if (got == 0) break;
        text.append(chunk, got);
        limit -= got;
    }
    return true;
}

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::_close(fd);
        fd = -1;
    }
}

}  // namespace

std::variant<PrivateFile, std::string> PrivateFile::create(const std::string& path) {
    if (malformed(path)) return std::string("cannot create a file at \"" + path + "\": the path is empty or malformed");
    if (std::string problem = clearPath(path); !problem.empty()) return problem;
    bool nameTaken = false;
    return createNew(path, nameTaken);
}

// Creates the file without clearing the path first. nameTaken is reset at the start, so it ends up
// true only when this very call met an existing entry.
std::variant<PrivateFile, std::string> PrivateFile::createNew(const std::string& path, bool& nameTaken) {
    nameTaken = false;
    if (malformed(path)) return std::string("cannot create a file at \"" + path + "\": the path is empty or malformed");
    // FILE_SHARE_DELETE lets remove open the file with DELETE access while the descriptor is still
    // open for writing, and FILE_SHARE_READ does the same for readLines. FILE_SHARE_WRITE is left
    // out, so others cannot open the file for writing meanwhile.
    HANDLE file = ::CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return "cannot create " + path + ": " + errorText(error) + kWhatToDo;
    }
    const auto identity = win::identityOf(file);
    if (!identity) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        ::DeleteFileW(win::wide(path).c_str());
        return "cannot read back the new " + path + ": " + errorText(error) + "; check the folder's file system";
    }
    const int fd = win::descriptorOf(file, _O_WRONLY);
    if (fd < 0) return "cannot create " + path + ": no descriptor is free";
    return PrivateFile(path, fd, identity->volume, identity->index);
}

// pinFd_ is a mark and no descriptor here: 1 means that device_ and inode_ describe a file of this
// object, -1 that the object was moved from.
PrivateFile::PrivateFile(std::string path, int fd, std::uint64_t device, std::uint64_t inode)
    : path_(std::move(path)), fd_(fd), pinFd_(kPinned), device_(device), inode_(inode) {}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      pinFd_(std::exchange(other.pinFd_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        // Only fd_ is closed. pinFd_ holds no descriptor, and closing the number 1 would close the
        // standard output.
        closeDescriptor(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        pinFd_ = std::exchange(other.pinFd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

PrivateFile::~PrivateFile() { closeDescriptor(fd_); }

// readLines and remove go by path and identity and need no open descriptor, so both still work
// afterwards.
void PrivateFile::closeForWriting() { closeDescriptor(fd_); }

std::optional<std::vector<std::string>> PrivateFile::readLines(std::size_t maxBytes) const {
    if (pinFd_ < 0) return std::nullopt;
    HANDLE file = openSame(path_, GENERIC_READ, device_, inode_);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::vector<std::string>> lines;
    std::string text;
    std::string beyond;
    // The second read asks for one byte past the limit to see whether anything was cut: with
    // maxBytes 100, a file of 100 bytes gets no notice and one of 101 does.
    if (readUpTo(file, maxBytes, text) && readUpTo(file, 1, beyond)) {
        lines = splitLines(text, true);
        if (!beyond.empty()) lines->push_back("[output cut after " + std::to_string(maxBytes) + " bytes]");
    }
    ::CloseHandle(file);
    return lines;
}

bool PrivateFile::remove() const {
    if (pinFd_ < 0) return false;
    HANDLE file = openSame(path_, DELETE, device_, inode_);
    if (file == INVALID_HANDLE_VALUE) {
        // openSame fails alike for a missing file, another file at the path and a refused open;
        // only the missing one counts as removed.
        const DWORD attributes = ::GetFileAttributesW(win::wide(path_).c_str());
        return attributes == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // The name goes at once, as an unlink does, though a handle of ours may still be open for
    // writing; where the system cannot do that, it goes with that handle.
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    FILE_DISPOSITION_INFO later{TRUE};
    // The older request is made only when the first one fails, for instance where the file system
    // does not support POSIX semantics.
    const bool removed = ::SetFileInformationByHandle(file, kDispositionInfoEx, &now, sizeof now) ||
                         ::SetFileInformationByHandle(file, FileDispositionInfo, &later, sizeof later);
    ::CloseHandle(file);
    return removed;
}

std::string folderWriteProblem(const std::string& folder, std::size_t probeBytes) {
    const std::string what = "files cannot be written in the temporary folder " + folder + ": ";
    const std::string whatToDo = "; set TEMP to a folder of your own that has room";
    const std::wstring name = win::wide(folder);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return what + errorText(::GetLastError()) + whatToDo;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return what + "it is not a folder" + whatToDo;
    // The counter keeps the probes of several threads apart, the process number those of several
    // processes: the second probe of process 1234 ends in -1234-1.
    static std::atomic<unsigned> counter{0};
    const std::wstring probe =
        name + L"\\.vardex-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // The probe is deleted when its handle is closed, whether the writes succeed or not, so no
    // return below has to remove it.
    HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return what + errorText(::GetLastError()) + whatToDo;
    const std::string zeros(std::min<std::size_t>(probeBytes, 16 * 1024), '\0');
    DWORD error = 0;
    for (std::size_t written = 0; written < probeBytes;) {
        DWORD count = 0;
        const DWORD chunk = static_cast<DWORD>(std::min(zeros.size(), probeBytes - written));
        if (!::WriteFile(file, zeros.data(), chunk, &count, nullptr) || count == 0) {
            error = count == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL : ::GetLastError();
            break;
        }
        written += count;
    }
    // Flushing makes the system put the data out now, so that an error held back by its cache
    // shows up. After a failed write the first error is kept.
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    ::CloseHandle(file);
    return error == 0 ? std::string() : what + errorText(error) + whatToDo;
}

// There is no recorded identity to compare, so the kind of entry decides: a folder or a link gives
// false, a missing file true.
bool removeOwnFile(const std::string& path) {
    const std::wstring name = win::wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
    return ::DeleteFileW(name.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
