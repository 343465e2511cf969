/*
 * Encodes bytes so that no zero remains among them, and decodes them again. Encoding appends to
 * its output, whereas decoding replaces it.
 */
#include "bls2010/Cobs.h"

namespace bls_2010 {

void cobsEncode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    // The place of the code byte is kept as an index, since push_back may move the buffer. As an
    // example, 11 00 22 becomes 02 11 02 22.
    std::size_t codeAt = out.size();
    out.push_back(0);
    std::uint8_t code = 1;
    for (std::uint8_t byte : input) {
        if (byte == 0) {
            out[codeAt] = code;
            codeAt = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(byte);
        // After 254 non-zero bytes the block closes with code 255, which stands for no zero after
        // it.
        if (++code == 0xFF) {
            out[codeAt] = code;
            codeAt = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[codeAt] = code;
}

bool cobsDecode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    out.clear();
    if (input.size() < 2) {
        return false;
    }
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t code = input[at];
        if (code == 0 || at + code > input.size()) {
            return false;
        }
        for (std::size_t i = at + 1; i < at + code; ++i) {
            if (input[i] == 0) {
                return false;
            }
            out.push_back(input[i]);
        }
        at += code;
        // A shorter block implies a zero, except for the last one, which merely marks the end.
        if (code < 0xFF && at < input.size()) {
            out.push_back(0);
        }
    }
    return true;
}

}  // namespace bls_2010
