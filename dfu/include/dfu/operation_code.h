#pragma once
#include <cstdint>

namespace dfu {

// What a background operation does; the values are those callers store and report.
enum class OperationCode : int32_t {
    detach = 0,
    returnToApplication = 1,
    upload = 2,
    erase = 3,
    upgrade = 4,
};

}  // namespace dfu
