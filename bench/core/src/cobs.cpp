/*
 * Converts between plain bytes and blocks led by a code byte, which is the block's length
 * including itself. The encoder reserves each code byte as 0 and fills it in when the block
 * closes.
 */
#include "bench/core/cobs.hpp"

namespace bench {

std::vector<std::uint8_t> cobsEncode(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out;
    out.reserve(plain.size() + plain.size() / 254 + 2);
    std::size_t codeAt = out.size();
    out.push_back(0);
    std::uint8_t code = 1;
    auto closeBlock = [&] {
        out[codeAt] = code;
        codeAt = out.size();
        out.push_back(0);
        code = 1;
    };
    // For example, 11 00 22 becomes 02 11 02 22: the zero closes the first block and is not
    // written itself.
    for (std::uint8_t byte : plain) {
        if (byte == 0) {
            closeBlock();
            continue;
        }
        out.push_back(byte);
        ++code;
        if (code == 0xFF) {
            closeBlock();
        }
    }
    out[codeAt] = code;
    return out;
}

std::optional<std::vector<std::uint8_t>> cobsDecode(std::span<const std::uint8_t> encoded) {
    if (encoded.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(encoded.size());
    std::size_t at = 0;
    while (at < encoded.size()) {
        const std::uint8_t code = encoded[at++];
        // With at already past the code byte, 03 11 fails: 1 + 3 - 1 = 3 exceeds the size 2.
        if (code == 0 || at + code - 1 > encoded.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i + 1 < code; ++i) {
            const std::uint8_t byte = encoded[at++];
            if (byte == 0) {
                return std::nullopt;
            }
            out.push_back(byte);
        }
        // A full block (0xFF) carries 254 bytes and no zero; the last block's zero is not part of
        // the data.
        if (code != 0xFF && at < encoded.size()) {
            out.push_back(0);
        }
    }
    return out;
}

}  // namespace bench
