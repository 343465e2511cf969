#include <array>

#include "Subcommand.h"

namespace vardex::ctl {

// Each subcommand lives in its own file; add its declaration and one row below.
int runList(const Invocation& invocation);
int runDfuList(const Invocation& invocation);
int runDfuWrite(const Invocation& invocation);

namespace {

constexpr std::array kSubcommands{
    Subcommand{"list", "identify the manikins on the serial ports, one JSON object per line", runList},
    Subcommand{"dfu-list", "list the USB DFU devices and their targets, one JSON object per line", runDfuList},
    Subcommand{"dfu-write", "write a DfuSe file into the DFU device and return it to its application", runDfuWrite},
};

}  // namespace

std::span<const Subcommand> subcommands() { return kSubcommands; }

}  // namespace vardex::ctl
