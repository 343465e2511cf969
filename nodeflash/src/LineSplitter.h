// Cuts a stream of bytes into lines as the bytes arrive. A line longer than the limit is
// handed on in pieces of the limit's length; a last line without a line end is handed on
// when the stream ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nodeflash {

class LineSplitter {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    using Emit = std::function<void(const std::string& line)>;

    explicit LineSplitter(Emit emit, std::size_t maxLine = kMaxLine) : emit_(std::move(emit)), maxLine_(maxLine) {}

    void feed(std::string_view bytes);
    void finish();

private:
    void emitComplete();

    Emit emit_;
    std::size_t maxLine_;
    std::string buffer_;
};

}  // namespace nodeflash
