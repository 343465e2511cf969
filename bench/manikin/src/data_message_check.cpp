#include "bench/manikin/data_message_check.hpp"

#include <array>
#include <cstddef>

namespace bench {
namespace {

constexpr std::size_t kFlagsAt = 5;
constexpr std::size_t kFieldsAt = 7;

struct OptionalField {
    std::uint16_t flag;
    std::size_t width;
};

// In the order the fields follow the flags word; other flag bits carry no field.
constexpr std::array<OptionalField, 8> kFields{
    {{0x8000, 2}, {0x4000, 2}, {0x2000, 2}, {0x1000, 2}, {0x0800, 2}, {0x0400, 1}, {0x0200, 2}, {0x0100, 4}}};

}  // namespace

bool isCompleteDataMessage(std::span<const std::uint8_t> message) {
    if (message.size() < kFieldsAt) {
        return false;
    }
    const auto flags = static_cast<std::uint16_t>(message[kFlagsAt] | (message[kFlagsAt + 1] << 8));
    std::size_t needed = kFieldsAt;
    for (const OptionalField& field : kFields) {
        if ((flags & field.flag) != 0) {
            needed += field.width;
        }
    }
    return message.size() >= needed;
}

}  // namespace bench
