#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace vardex::ctl {

// What a subcommand gets: its own arguments (after its name) and the two output streams.
struct Invocation {
    std::span<const std::string_view> arguments;
    std::ostream& out;
    std::ostream& err;
};

// One service command of vardexctl. `run` returns the exit status.
struct Subcommand {
    std::string_view name;
    std::string_view summary;
    int (*run)(const Invocation& invocation);
};

// Every subcommand, in the order `--help` lists them.
std::span<const Subcommand> subcommands();

}  // namespace vardex::ctl
