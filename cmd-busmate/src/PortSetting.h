// Where the tool finds its serial port: "--port=" on the command line, else the first
// line of port.ini in the working directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "ArgumentMap.h"

// A COM number, or the device path itself when the value is not a number.
using PortChoice = std::variant<uint8_t, std::string>;

std::optional<std::string> portValue(ArgumentMap& arguments, const std::filesystem::path& portIni);
PortChoice choosePort(const std::string& value);

inline constexpr const char* portHint = "--port=# (e.g. --port=15 for COM15)";
