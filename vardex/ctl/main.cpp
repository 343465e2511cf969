#include <signal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "Dispatch.h"

int main(int argc, char** argv) {
    // A closed standard output never stops a write in the middle.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return vardex::ctl::dispatch(arguments, std::cout, std::cerr);
}
