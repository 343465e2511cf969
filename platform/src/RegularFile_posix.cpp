/*
 * Opens a file for reading, accepts it only when it is a regular one, and reads it whole or piece
 * by piece. open hands its descriptor to adopt, which checks the kind and notes the size. readUpTo
 * goes on from the current position, while readAll rewinds first and relies on the noted size.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace platform {

std::variant<RegularFile, FileProblem> RegularFile::open(const std::string& path) {
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open of a fifo without a writer from hanging; adopt then turns the
        // fifo away.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FileProblem{FileProblem::Kind::CannotOpen, errno};
    return adopt(fd);
}

std::variant<RegularFile, FileProblem> RegularFile::adopt(int descriptor) {
    // Owned from the first line, so the descriptor is not left to the caller when a check fails.
    UniqueFd fd(descriptor);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return FileProblem{FileProblem::Kind::CannotExamine, errno};
    if (!S_ISREG(info.st_mode)) return FileProblem{FileProblem::Kind::NotRegular, 0};
    return RegularFile(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

std::size_t RegularFile::readUpTo(std::uint8_t* buffer, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd_.get(), buffer + total, count - total);
        if (got > 0) {
            total += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // The end of the file and a read error both stop here; the caller sees only a short
            // count.
            break;
        }
    }
    return total;
}

std::variant<std::vector<std::uint8_t>, FileProblem> RegularFile::readAll(std::uint64_t maxSize) {
    if (size_ > maxSize) return FileProblem{FileProblem::Kind::TooLarge, 0};
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return FileProblem{FileProblem::Kind::CannotRead, errno};
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size_));
    } catch (const std::bad_alloc&) {
        // ENOMEM tells a lack of memory from the limit above, which gives 0.
        return FileProblem{FileProblem::Kind::TooLarge, ENOMEM};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return FileProblem{FileProblem::Kind::CannotRead, errno};
        if (count == 0) return FileProblem{FileProblem::Kind::CannotRead, 0};  // it got shorter
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

}  // namespace platform
