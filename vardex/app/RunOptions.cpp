#include "app/RunOptions.h"

#include <array>
#include <fstream>

namespace vardex {

RunOptions parseSwitches(std::span<const std::string> arguments) {
    RunOptions options;
    for (const std::string& argument : arguments) {
        if (argument == "--silent") {
            options.silent = true;
        } else if (argument == "--force") {
            options.force = true;
        } else if (argument == "--info") {
            options.info = true;
        } else if (argument == "--reboot") {
            options.reboot = true;
        } else if (argument == "--checkManikinsOccupied") {
            options.checkManikinsOccupied = true;
        }
        if (argument == "--downgrade") options.downgrade = true;
    }
    return options;
}

const char* settingsFileName(const RunOptions& options) { return options.downgrade ? "downgrade.ini" : "update.ini"; }

UpdateSettings readSettings(std::istream& lines) {
    UpdateSettings settings;
    struct Key {
        std::string_view text;
        std::string UpdateSettings::*field;
    };
    // Tested in this order; the first key a line contains takes it.
    const std::array<Key, 6> keys{{
        {"VA=", &UpdateSettings::adultLegacyFile},
        {"MkII=", &UpdateSettings::currentGenFile},
        {"VB=", &UpdateSettings::babyLegacyFile},
        {"VAVER=", &UpdateSettings::adultLegacyVersion},
        {"MkIIVER=", &UpdateSettings::currentGenVersion},
        {"VBVER=", &UpdateSettings::babyLegacyVersion},
    }};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.ends_with('\r')) line.pop_back();
        for (const Key& key : keys) {
            if (line.find(key.text) == std::string::npos) continue;
            settings.*key.field = line.size() > key.text.size() ? line.substr(key.text.size()) : std::string();
            break;
        }
    }
    return settings;
}

UpdateSettings readSettingsFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    return readSettings(file);
}

}  // namespace vardex
