#pragma once
// The switches of a run and the values of its settings file.
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace vardex {

struct RunOptions {
    bool silent = false;
    bool force = false;
    bool info = false;
    bool reboot = false;
    bool checkManikinsOccupied = false;
    bool downgrade = false;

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
// when it starts the line. Later lines win; one trailing CR is dropped per line.
UpdateSettings readSettings(std::istream& lines);
// A file that is missing or unreadable leaves every value empty.
UpdateSettings readSettingsFile(const std::string& path);

}  // namespace vardex
