// Reads a descriptor line by line as the data arrives. A line longer than the limit is
// handed on in pieces of the limit's length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nodeflash {

class LineReader {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;

    explicit LineReader(int fd, std::size_t maxLine = kMaxLine) : fd_(fd), maxLine_(maxLine) {}

    // The next line without its line end; nothing at the end of the data or on a read error.
    std::optional<std::string> next();

private:
    std::optional<std::string> takeLine();
    bool fill();

    int fd_;
    std::size_t maxLine_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace nodeflash
