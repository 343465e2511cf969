/*
 * Copies argc arguments, program name included, into strings of their own.
 */
#include "platform/CommandLine.h"

namespace platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
