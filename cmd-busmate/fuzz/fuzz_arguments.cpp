// Arbitrary command lines (NUL-separated arguments) through the option map, the port
// choice, number conversion and the field checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ArgumentMap.h"
#include "NumberConversion.h"
#include "OptionReader.h"
#include "PortSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One empty argument exists from the start, so back() is valid even for empty input or input
    // that begins with a zero byte.
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        // A zero byte opens the next argument: 'a', 0, 'b' gives "a" and "b", and two zeros in a
        // row give an empty argument between them.
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    ArgumentMap map(arguments);
    static const char* const keys[] = {"--write=", "-w",         "--node=", "-n",         "--port=",  "--data=",
                                       "-d",       "--set-uid=", "--eye=",  "--busload=", "--update="};
    for (const char* key : keys) {
        // Values are fetched just for options that are present, and the same text then goes
        // through both number conversion and port choice.
        if (map.exist(key)) {
            const std::string value = map.getValue(key);
            (void)parseNumber(value);
            (void)choosePort(value);
        }
    }
    for (const auto& argument : arguments) (void)parseNumber(argument);

    std::ostringstream errors;
    OptionReader reader(map, errors);
    // Results count only while the reader has not failed; after a refusal the returned number is
    // not checked.
    const uint64_t value = reader.within({"--data=", "-d"}, 1, 0xFFFF);
    if (!reader.failed() && (value < 1 || value > 0xFFFF)) std::abort();  // a value outside its field got through
    const uint64_t length = reader.oneOf({"--length=", "-l"}, {2, 4});
    if (!reader.failed() && length != 2 && length != 4) std::abort();
    // rfind with position 0 tests whether the text starts with the prefix, so an empty error text
    // after a failure also aborts.
    if (reader.failed() && errors.str().rfind("cmd-busmate: ", 0) != 0) std::abort();  // every refusal is told
    return 0;
}
