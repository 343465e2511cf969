#pragma once
// The switches of a run and the values of its settings file.
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardex {

struct RunOptions {
    bool silent = false;
    bool force = false;
    bool info = false;
    bool reboot = false;
    bool checkManikinsOccupied = false;
    bool downgrade = false;
    // Read the written firmware back and compare it before the manikin leaves its boot loader.
    bool verify = false;
    // With silent: each manikin's main board is upgraded while the next one's CAN modules are.
    bool parallel = false;

    bool operator==(const RunOptions&) const = default;
};

struct UpdateSettings {
    std::string adultLegacyFile{};
    std::string babyLegacyFile{};
    std::string currentGenFile{};
    std::string adultLegacyVersion{};
    std::string babyLegacyVersion{};
    std::string currentGenVersion{};

    bool operator==(const UpdateSettings&) const = default;
};

// Switches are compared whole and case-sensitively; anything else is ignored.
RunOptions parseSwitches(std::span<const std::string> arguments);

// "downgrade.ini" with the downgrade switch, else "update.ini".
const char* settingsFileName(const RunOptions& options);

// Key=value lines. The first key found anywhere in a line (in a fixed order) takes the
// line; its value starts right after the key's length, so a key is only read correctly
// when it starts the line. Later lines win; one trailing CR is dropped per line, and a
// UTF-8 byte order mark before the first line is skipped (Windows editors write one).
UpdateSettings readSettings(std::istream& lines);

// "update.ini in the working folder /x": where a bare settings file name is looked for.
std::string settingsFileLocation(const std::string& name);

struct SettingsFile {
    UpdateSettings values;
    // Why nothing was read ("there is no update.ini in the working folder /x"); empty when
    // the file was read.
    std::string problem;
    // For standard error: each value with white space at an end, which is kept as it stands.
    std::vector<std::string> notes{};
};
// A file that is missing, unreadable or not a regular file leaves every value empty.
SettingsFile readSettingsFile(const std::string& path);

}  // namespace vardex
