/*
 * Alternates between cutting a line from the buffer and reading more bytes, so the descriptor is
 * read only when the buffer cannot supply a line. Bytes read beyond a line stay buffered for the
 * next call.
 */
#include "LineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nodeflash {

std::optional<std::string> LineReader::takeLine() {
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos && newline < maxLine_) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
    }
    // An unfinished rest is released only once the data has ended; until then its line end may
    // still arrive.
    if (buffer_.size() >= maxLine_ || (ended_ && !buffer_.empty())) {
        const std::size_t length = std::min(buffer_.size(), maxLine_);
        std::string piece = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return piece;
    }
    return std::nullopt;
}

bool LineReader::fill() {
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read error counts as the end, so what was buffered is still delivered.
        ended_ = true;
        return false;
    }
}

std::optional<std::string> LineReader::next() {
    for (;;) {
        if (auto line = takeLine()) {
            return line;
        }
        if (ended_ || !fill()) {
            // fill may just have set ended_, which lets takeLine hand out the last unterminated
            // line.
            return takeLine();
        }
    }
}

}  // namespace nodeflash
