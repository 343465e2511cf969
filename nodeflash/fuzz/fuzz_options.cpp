// The command line is outside input: any arguments give options, help or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Zero bytes separate the arguments.
    std::vector<std::string_view> arguments;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    (void)nodeflash::parseOptions(arguments);
    return 0;
}
