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

struct PortValue {
    std::string value;
    bool fromPortIni = false;
};

std::optional<PortValue> portValue(ArgumentMap& arguments, const std::filesystem::path& portIni);

// COM numbers run from 1 to 255 (COM n is /dev/ttyS<n-1>); nothing for a number outside.
std::optional<PortChoice> choosePort(const std::string& value);

// Why a port value was refused: "cmd-busmate: --port= must be ...".
std::string portRefusal(const PortValue& port);

inline constexpr const char* portHint = "--port=# (e.g. --port=15 for COM15)";
