#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bench {

// Cuts a byte stream into the runs between zero delimiters. Empty runs are skipped; a run
// longer than the limit is dropped up to its next delimiter, so garbage never grows memory.
class FrameSplitter {
public:
    using RunSink = std::function<void(std::span<const std::uint8_t> run)>;

    explicit FrameSplitter(std::size_t maxRunLength = 1024);

    void feed(std::span<const std::uint8_t> bytes, const RunSink& sink);
    void reset();

    std::size_t droppedRuns() const { return droppedRuns_; }

private:
    std::size_t maxRunLength_;
    std::vector<std::uint8_t> run_;
    bool overflowed_ = false;
    std::size_t droppedRuns_ = 0;
};

}  // namespace bench
