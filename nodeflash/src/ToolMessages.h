// The lines the tool prints ahead of its document when it cannot use the serial port
// ("Error opening /dev/ttyS2: No such file or directory", "Error from tcgetattr: ...").
// The document that follows then only says that no node answered, which must not be
// taken for an empty bus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nodeflash {

// The port error lines before the document; empty when there are none.
std::vector<std::string> portErrors(std::string_view output);

}  // namespace nodeflash
