#pragma once

#include <string>

// The tool's usage text, one line end after each line.
const std::string& helpText();
