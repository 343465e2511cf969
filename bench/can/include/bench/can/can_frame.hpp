#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace bench {

// One CAN frame as the bus carries it.
struct CanFrame {
    std::uint32_t id = 0;  // 11 or 29 bits
    bool extended = false;
    std::uint8_t length = 0;  // 0..8
    std::array<std::uint8_t, 8> data{};

    std::span<const std::uint8_t> payload() const { return std::span(data).first(length); }

    // At most eight bytes are taken.
    static CanFrame make(std::uint32_t id, bool extended, std::initializer_list<std::uint8_t> bytes);

    friend bool operator==(const CanFrame&, const CanFrame&) = default;
};

// Every request of the configuration protocol is a standard frame with this identifier.
inline constexpr std::uint32_t kRequestId = 0x7E5;
inline constexpr std::uint32_t kExtendedIdMask = 0x1FFFFFFF;

}  // namespace bench
