// The command line of nodeflash: four options, each with one or two dashes.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "PlatformTypes.h"

namespace nodeflash {

struct Options {
    bool info = false;     // -i: report versions, update nothing
    bool force = false;    // -f: update application-mode nodes even without a newer file
    bool version = false;  // -v: print the build line and end
    // -p: a COM number in canonical decimal form, or a device path; "0" means no work.
    std::string port = "0";

    bool hasPort() const { return port != "0"; }
};

struct HelpRequest {};

// Options, a request for help, or the error of a malformed or unknown option.
using ParseOutcome = std::variant<Options, HelpRequest, Error>;

// Parses the arguments that follow the program name. Parsing stops at the first argument
// that is not an option ("--" ends the options and is consumed).
ParseOutcome parseOptions(const std::vector<std::string_view>& arguments);

// The usage listing of the options with their help texts.
std::string usageText();

}  // namespace nodeflash
