#pragma once
// Whether a main-board firmware file can be written at all, checked before a manikin is
// touched: a manikin switched into its boot loader for a file that cannot be read would
// be left there.
#include <optional>
#include <string>

namespace vardex {

// Nothing when the file reads whole and holds data; else what is wrong, for a person.
std::optional<std::string> firmwareFileProblem(const std::string& path);

}  // namespace vardex
