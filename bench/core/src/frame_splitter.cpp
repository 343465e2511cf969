/*
 * Cuts a byte stream into the non-empty runs between zero bytes, keeping an unfinished run across
 * feed calls until its closing zero arrives or reset discards it.
 */
#include "bench/core/frame_splitter.hpp"

namespace bench {

FrameSplitter::FrameSplitter(std::size_t maxRunLength) : maxRunLength_(maxRunLength) {}

void FrameSplitter::feed(std::span<const std::uint8_t> bytes, const RunSink& sink) {
    for (std::uint8_t byte : bytes) {
        if (byte != 0) {
            if (overflowed_) {
                continue;
            }
            // With a limit of 4, the fifth non-zero byte discards the run, and the rest is skipped
            // up to the next zero.
            if (run_.size() == maxRunLength_) {
                overflowed_ = true;
                run_.clear();
                continue;
            }
            run_.push_back(byte);
            continue;
        }
        if (overflowed_) {
            ++droppedRuns_;
            overflowed_ = false;
        } else if (!run_.empty()) {
            sink(run_);
        }
        run_.clear();
    }
}

void FrameSplitter::reset() {
    run_.clear();
    overflowed_ = false;
}

}  // namespace bench
