#pragma once
// The fuzz target's manikin port, shared with the test that keeps its seeds valid.
#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/ByteStream.h"

namespace vardex::fuzz {

// A port that returns the input once and then reports the device gone, so no wait lasts.
class ScriptedPort : public platform::ByteStream {
public:
    explicit ScriptedPort(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool write(std::span<const std::uint8_t>, platform::Clock::time_point) override { return true; }
    platform::ReadResult read(std::span<std::uint8_t> buffer, platform::Clock::time_point) override {
        if (bytes_.empty()) {
            return {platform::ReadStatus::Gone, 0};
        }
        const std::size_t count = std::min(buffer.size(), bytes_.size());
        std::copy_n(bytes_.begin(), count, buffer.begin());
        bytes_ = bytes_.subspan(count);
        return {platform::ReadStatus::Data, count};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace vardex::fuzz
