// Picks the first command whose required options are present and runs it.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ArgumentMap.h"
#include "Cmd_busmate.h"

// The command's document, the help text when no command matches, or nothing when a
// numeric option was not a number (the reason is on `errors`).
std::optional<std::string> dispatchCommand(ArgumentMap& arguments, Cmd_busmate& tool,
                                           std::ostream& errors);
