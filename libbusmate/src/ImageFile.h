// Reading a firmware image whole before its download is queued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NV_CAN {

// The file's bytes; nothing if it cannot be opened (silently), or cannot be read whole or
// is too large for a 32-bit length ("Failed to read file" on standard error).
std::optional<std::vector<uint8_t>> readImageFile(const std::string& fileName);

}  // namespace NV_CAN
