// A file that is read only when it is a regular file: a pipe nobody writes would hold the
// open or the read for ever, a device could feed a read for ever and has no size, and a
// folder has nothing to read. The check is made on the open file, so nothing can be put
// in its place between the check and the read.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

struct FileProblem {
    enum class Kind {
        CannotOpen,     // see systemError (ENOENT: there is none)
        CannotExamine,  // fstat failed
        NotRegular,     // a folder, pipe, device or socket
        TooLarge,       // more than the caller's limit
        CannotRead,     // a read failed or the file got shorter while it was read
    };
    Kind kind = Kind::CannotOpen;
    int systemError = 0;
};

class RegularFile {
public:
    // Opens for reading, without blocking and close-on-exec.
    static std::variant<RegularFile, FileProblem> open(const std::string& path);
    // Takes an open descriptor (closing it when done) and checks it the same way.
    static std::variant<RegularFile, FileProblem> adopt(int fd);

    std::uint64_t size() const { return size_; }
    int descriptor() const { return fd_.get(); }

    // Up to `count` bytes from where the last read ended: fewer only at the end or on an error.
    std::size_t readUpTo(std::uint8_t* buffer, std::size_t count);
    // The whole file from its start; TooLarge when it has more than `maxSize` bytes.
    std::variant<std::vector<std::uint8_t>, FileProblem> readAll(std::uint64_t maxSize);

private:
    RegularFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace platform
