// Arbitrary command lines (NUL-separated arguments) through the option map, the port
// choice and number conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ArgumentMap.h"
#include "NumberConversion.h"
#include "PortSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    ArgumentMap map(arguments);
    static const char* const keys[] = {"--write=", "-w", "--node=", "-n", "--port=", "--data=",
                                       "-d", "--set-uid=", "--eye=", "--busload=", "--update="};
    for (const char* key : keys) {
        if (map.exist(key)) {
            const std::string value = map.getValue(key);
            (void)parseNumber(value);
            (void)choosePort(value);
        }
    }
    for (const auto& argument : arguments)
        (void)parseNumber(argument);
    return 0;
}
