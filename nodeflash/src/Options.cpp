#include "Options.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/PathText.h"

namespace nodeflash {
namespace {

// Both views point into the argument's own text and must not outlive it. "-p=" has a value that is
// present but empty, whereas "-p" has none.
struct SplitOption {
    std::string_view name;
    std::optional<std::string_view> value;  // present when written after '='
};

SplitOption splitOption(std::string_view argument) {
    // Expects a leading dash, which isOption has made sure of. "--p=3" gives the name "p" and the
    // value "3"; only the first '=' splits, so a device path may contain others.
    std::string_view body = argument.substr(argument.starts_with("--") ? 2 : 1);
    const auto equals = body.find('=');
    if (equals == std::string_view::npos) {
        return {body, std::nullopt};
    }
    return {body.substr(0, equals), body.substr(equals + 1)};
}

Expected<bool> parseSwitchValue(std::string_view name, std::optional<std::string_view> value) {
    // A bare switch means on. It does not look at the next argument: in "-i false" the word
    // "false" is a non-option that ends the parsing, with -i on.
    if (!value) {
        return true;
    }
    if (*value == "true" || *value == "1") {
        return true;
    }
    if (*value == "false" || *value == "0") {
        return false;
    }
    return Error{"invalid value '" + std::string(*value) + "' for switch -" + std::string(name)};
}

bool isWholeNumber(std::string_view text) {
    // At most one sign is taken off, so "+" alone or "+-3" is not a number and parsePort treats it
    // as a device path.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole number is a COM number (kept in canonical decimal form); anything else is a
// device path.
Expected<std::string> parsePort(std::string_view value) {
    if (value.empty()) {
        return Error{"option -p needs a port number or a device path"};
    }
    if (!isWholeNumber(value)) {
        return std::string(value);
    }
    // std::from_chars accepts a minus but not a plus, so the plus is removed first. Going through
    // int drops leading zeros: "+07" becomes "7", and "00" becomes the "0" that hasPort() takes
    // for no work.
    std::string_view digits = value.front() == '+' ? value.substr(1) : value;
    int number = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Only digits with an optional sign get this far, so what fails here is a number too large for
    // int, such as 99999999999.
    if (status != std::errc() || end != digits.data() + digits.size()) {
        return Error{"port number '" + std::string(value) + "' is out of range"};
    }
    return std::to_string(number);
}

bool isSwitch(std::string_view name) { return name == "i" || name == "f" || name == "v"; }

void setSwitch(Options& options, std::string_view name, bool on) {
    if (name == "i") {
        options.info = on;
    } else if (name == "f") {
        options.force = on;
    } else {
        options.version = on;
    }
}

// A lone "-" is not an option and so ends the parsing.
bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

}  // namespace

ParseOutcome parseOptions(const std::vector<std::string_view>& arguments) {
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (!isOption(argument) || argument == "--") {
            break;
        }
        const SplitOption option = splitOption(argument);
        if (option.name == "h" || option.name == "help") {
            return HelpRequest{};
        }
        if (isSwitch(option.name)) {
            auto on = parseSwitchValue(option.name, option.value);
            if (!on) {
                return on.error();
            }
            setSwitch(options, option.name, *on);
            continue;
        }
        if (option.name == "p") {
            std::optional<std::string_view> value = option.value;
            // The following argument is taken whatever it begins with, and the index moves past it
            // so that the loop does not read it again as an option.
            if (!value && index + 1 < arguments.size()) {
                value = arguments[++index];
            }
            if (!value) {
                return Error{"option -p needs a value"};
            }
            auto port = parsePort(*value);
            if (!port) {
                return port.error();
            }
            options.port = std::move(*port);
            continue;
        }
        return Error{"unknown option '" + std::string(argument) + "'"};
    }
    return options;
}

std::string usageText() {
    const std::string example(platform::kSerialPortExample);
    return "Usage: nodeflash [options]\n"
           "Options take one or two dashes; the value of -p follows as the next argument "
           "or after '='.\n"
           "  -i         Info of CAN modules\n"
           "  -f         Perform forced upgrade of CAN modules\n"
           "  -p PORT    COM port number to use (default 0: do nothing;\n"
           "             a device path such as " +
           example +
           " is accepted too)\n"
           "  -v         if true, print version and exit\n"
           "  -h         show this help\n";
}

}  // namespace nodeflash
