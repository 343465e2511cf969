/*
 * Creates files with mode 0600 and later reads or removes them only while the path still names the
 * very file that was created. create clears an old entry of ours and goes on to createNew, which
 * records the device and inode of the new file. readLines and remove compare the path with that
 * pair first. Two descriptors are held: one for writing, closed by closeForWriting, and one that
 * pins the inode until the object ends. The destructor closes both and leaves the file on disk.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "TextLines.h"

namespace platform {
namespace {

constexpr const char* kWhatToDo = "; remove it or set TEMP to a folder of your own";

std::string errorText(int error) { return std::generic_category().message(error); }

// Why an existing entry at `path` must not be replaced; empty when it is a regular file of ours.
std::string refusal(const std::string& path, const struct stat& info) {
    // A link would fail the regular-file test below as well; it is tested first to get its own
    // message. It shows up here because the caller looked with lstat.
    if (S_ISLNK(info.st_mode)) {
        return path + " is a symbolic link, which is not followed" + kWhatToDo;
    }
    if (!S_ISREG(info.st_mode)) {
        return path + " exists and is not a regular file" + kWhatToDo;
    }
    if (info.st_uid != ::geteuid()) {
        return path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")" + kWhatToDo;
    }
    return {};
}

// Clears the way for a fresh file; empty when the path is free now.
std::string clearPath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // A missing folder gives ENOENT too and passes here; the open in createNew then fails and
        // reports it.
        if (errno == ENOENT) {
            return {};
        }
        return "cannot look at " + path + ": " + errorText(errno) + "; check that its folder exists and is ours";
    }
    if (std::string refused = refusal(path, info); !refused.empty()) {
        return refused;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return "cannot remove the old " + path + ": " + errorText(errno) + kWhatToDo;
    }
    return {};
}

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // The -1 keeps a second call, such as the destructor's after closeForWriting, from closing
        // a number that may by then belong to another file.
        fd = -1;
    }
}

// An inode number is unique only within its device, so both must match.
bool isFile(const struct stat& info, std::uint64_t device, std::uint64_t inode) {
    return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode && info.st_uid == ::geteuid();
}

// Appends up to `limit` bytes to `text`; false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& text) {
    constexpr std::size_t kChunk = 16 * 1024;
    char chunk[kChunk];
    while (limit > 0) {
        ssize_t got = ::read(fd, chunk, std::min(limit, kChunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        limit -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::variant<PrivateFile, std::string> PrivateFile::create(const std::string& path) {
    // c_str() would end at an embedded null byte and name another path than the string does.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::string("cannot create a file at \"" + path + "\": the path is empty or malformed");
    }
    if (std::string problem = clearPath(path); !problem.empty()) {
        return problem;
    }
    bool nameTaken = false;
    return createNew(path, nameTaken);
}

std::variant<PrivateFile, std::string> PrivateFile::createNew(const std::string& path, bool& nameTaken) {
    nameTaken = false;
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::string("cannot create a file at \"" + path + "\": the path is empty or malformed");
    }
    // O_EXCL with O_NOFOLLOW: whatever appears at the path meanwhile makes this fail instead of
    // being written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        nameTaken = errno == EEXIST;
        return "cannot create " + path + ": " + errorText(errno) + kWhatToDo;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return "cannot read back the new " + path + ": " + errorText(error) + "; check the folder's file system";
    }
    return PrivateFile(path, fd, info.st_dev, info.st_ino);
}

// The pinning descriptor keeps the inode in use for the object's life, so that a file put
// at the path after ours was removed can never carry our inode number.
PrivateFile::PrivateFile(std::string path, int fd, std::uint64_t device, std::uint64_t inode)
    : path_(std::move(path)), fd_(fd), pinFd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), device_(device), inode_(inode) {}

// The -1 left in the source's pinFd_ makes its readLines and remove refuse, although device_ and
// inode_ stay behind in it.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      pinFd_(std::exchange(other.pinFd_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        closeDescriptor(fd_);
        closeDescriptor(pinFd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        pinFd_ = std::exchange(other.pinFd_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

PrivateFile::~PrivateFile() {
    closeDescriptor(fd_);
    closeDescriptor(pinFd_);
}

// The pin stays open, so readLines and remove still work afterwards.
void PrivateFile::closeForWriting() { closeDescriptor(fd_); }

std::optional<std::vector<std::string>> PrivateFile::readLines(std::size_t maxBytes) const {
    // Without a pin the inode number could have been reused, so a match would prove nothing.
    if (pinFd_ < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0 || !isFile(info, device_, inode_)) {
        return std::nullopt;
    }
    // O_NONBLOCK: should a fifo be swapped in after the check, opening it must not hang.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> lines;
    std::string text;
    std::string beyond;
    // The open may have reached another file than the lstat saw, so the identity is checked again
    // on the descriptor itself. Reading one byte past maxBytes tells a full file from a cut one:
    // with maxBytes 100, a file of 100 bytes gets no notice and one of 101 does.
    if (::fstat(fd, &info) == 0 && isFile(info, device_, inode_) && readUpTo(fd, maxBytes, text) &&
        readUpTo(fd, 1, beyond)) {
        lines = splitLines(text, false);
        if (!beyond.empty()) {
            lines->push_back("[output cut after " + std::to_string(maxBytes) + " bytes]");
        }
    }
    ::close(fd);
    return lines;
}

bool PrivateFile::remove() const {
    if (pinFd_ < 0) {
        return false;
    }
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    // Another file has taken the name; it is left alone and the call fails.
    if (info.st_dev != device_ || info.st_ino != inode_) {
        return false;
    }
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

std::string folderWriteProblem(const std::string& folder, std::size_t probeBytes) {
    const std::string what = "files cannot be written in the temporary folder " + folder + ": ";
    const std::string whatToDo = "; set TEMP to a folder of your own that has room";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return what + errorText(errno) + whatToDo;
    }
    if (!S_ISDIR(info.st_mode)) {
        return what + "it is not a folder" + whatToDo;
    }
    std::string probe = folder + "/.vardex-probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        return what + errorText(errno) + whatToDo;
    }
    const std::string zeros(std::min<std::size_t>(probeBytes, 16 * 1024), '\0');
    int error = 0;
    // For 40000 bytes full writes go out as 16384, 16384 and 7232; for zero bytes only the
    // creation of the file is tested.
    for (std::size_t written = 0; written < probeBytes && error == 0;) {
        const ssize_t n = ::write(fd, zeros.data(), std::min(zeros.size(), probeBytes - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a lack of room only when the data is flushed. EINVAL means that the
    // file cannot be synced at all, which says nothing about room.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        error = errno;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return error == 0 ? std::string() : what + errorText(error) + whatToDo;
}

// There is no recorded identity to compare here, so type and owner decide. A link, a folder or
// another user's file gives false, a missing one true.
bool removeOwnFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
