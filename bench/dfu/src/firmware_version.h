#pragma once
// How the bench reads a version out of a written image: the text after the first
// "VERSION=" in the internal flash, printable ASCII up to the first other byte, at most
// 31 characters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bench {

std::optional<std::string> findFirmwareVersion(std::span<const uint8_t> flash);

}  // namespace bench
