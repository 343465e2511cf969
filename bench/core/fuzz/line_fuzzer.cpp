#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/core/frame_splitter.hpp"
#include "bench/core/line_codec.hpp"

// Arbitrary bytes through the splitter and the decoder: no crash, and whatever decodes
// encodes back to a frame that decodes to the same message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bench::FrameSplitter splitter(256);
    splitter.feed(std::span(data, size), [](std::span<const std::uint8_t> run) {
        auto message = bench::decodeLineFrame(run);
        if (!message) {
            return;
        }
        const auto frame = bench::encodeLineFrame(*message);
        auto again = bench::decodeLineFrame(std::span(frame).subspan(1, frame.size() - 2));
        if (!again || *again != *message) {
            __builtin_trap();
        }
    });
    return 0;
}
