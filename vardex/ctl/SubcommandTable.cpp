#include <array>

#include "ctl/Subcommand.h"

namespace vardex::ctl {

// Each subcommand lives in its own file; add its declaration and one row below.
int runList(const Invocation& invocation);

namespace {

constexpr std::array kSubcommands{
    Subcommand{"list", "identify the manikins on the serial ports, one JSON object per line", runList},
};

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

}  // namespace vardex::ctl
