/*
 * Collects the fed bytes in a buffer and emits from its front, so lines reach the callback in
 * stream order, during the call to feed or finish.
 */
#include "LineSplitter.h"

#include <algorithm>

namespace nodeflash {

void LineSplitter::emitComplete() {
    for (;;) {
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos && newline <= maxLine_) {
            emit_(buffer_.substr(0, newline));
            buffer_.erase(0, newline + 1);
        } else if (buffer_.size() >= maxLine_) {
            emit_(buffer_.substr(0, maxLine_));
            buffer_.erase(0, maxLine_);
        } else {
            return;
        }
    }
}

void LineSplitter::feed(std::string_view bytes) {
    buffer_.append(bytes);
    emitComplete();
}

void LineSplitter::finish() {
    emitComplete();
    // What remains here has no line end; after a closing newline the buffer is empty and no extra
    // line is emitted.
    if (!buffer_.empty()) {
        emit_(buffer_);
        buffer_.clear();
    }
}

}  // namespace nodeflash
