/*
 * Removes zero bytes from a message and restores them. Each block starts with a code byte, one
 * more than the number of non-zero bytes that follow, so 11 00 22 becomes 02 11 02 22.
 */
#include "Cobs.h"

#include <cstddef>

namespace NV_CAN::cobs {

bool encode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (in.empty() || out.empty()) {
        return false;
    }
    // The code is known only when its block ends, so a placeholder is pushed and filled in later
    // through codeAt.
    uint8_t code = 1;
    size_t codeAt = out.size();
    out.push_back(0);
    for (uint8_t byte : in) {
        if (byte != 0) {
            out.push_back(byte);
            ++code;
            if (code != 255) {
                continue;
            }
        }
        // A zero byte, or a full block of 254 non-zero bytes, closes the block.
        out[codeAt] = code;
        code = 1;
        codeAt = out.size();
        out.push_back(0);
    }
    out[codeAt] = code;
    return true;
}

bool decode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (in.size() < 2) {
        return false;
    }
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t code = in[i++];
        if (code == 0) {
            return false;
        }
        for (int copied = 1; copied < code && i < in.size(); ++copied) {
            out.push_back(in[i++]);
        }
        // A code of 255 marks a full block with no zero after it, and the last block has none
        // either.
        if (code < 255 && i < in.size()) {
            out.push_back(0);
        }
    }
    return true;
}

}  // namespace NV_CAN::cobs
