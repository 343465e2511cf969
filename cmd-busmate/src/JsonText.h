// Texts that come from nodes (version texts) go between the quotes of the tool's
// documents. Escaped as JSON needs, no byte of theirs can end the string or break the
// document for the programs that parse it; a plain text prints exactly as it came.
#pragma once

#include <string>
#include <string_view>

// The text as the inside of a JSON string: quote, backslash and control bytes escaped,
// valid UTF-8 kept as it is, every other byte written as \u00XX (read as Latin-1).
std::string jsonStringContent(std::string_view text);
