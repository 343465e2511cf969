// Picks the first command whose required options are present, and checks its options
// before anything is opened or sent.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "ArgumentMap.h"
#include "Cmd_busmate.h"

// Runs the chosen command and gives its document; refusals go to the error stream.
using CommandAction = std::function<std::string(Cmd_busmate& tool, std::ostream& errors)>;

// The command with its options read, the help text when no command matches, or nothing
// when a numeric option is not a number or does not fit its field (the reason is on
// `errors`).
std::optional<CommandAction> prepareCommand(ArgumentMap& arguments, std::ostream& errors);
