#include "vardex/app/RunOptions.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <variant>
#include <vector>

#include "platform/PathText.h"
#include "platform/RegularFile.h"

namespace vardex {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string workingFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string("(unknown)") : platform::utf8Of(folder);
}

}  // namespace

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
        if (argument == "--verify") options.verify = true;
        if (argument == "--parallel") options.parallel = true;
    }
    return options;
}

std::string settingsFileLocation(const std::string& name) { return name + " in the working folder " + workingFolder(); }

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
    bool first = true;
    while (std::getline(lines, line)) {
        if (first && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
        first = false;
        if (line.ends_with('\r')) line.pop_back();
        for (const Key& key : keys) {
            if (line.find(key.text) == std::string::npos) continue;
            settings.*key.field = line.size() > key.text.size() ? line.substr(key.text.size()) : std::string();
            break;
        }
    }
    return settings;
}

// A settings file that is not a regular file (a pipe nobody writes, a device) counts as
// missing: opening or reading it could hold the run for ever.
SettingsFile readSettingsFile(const std::string& path) {
    const std::string where = platform::pathOf(path).is_absolute() ? path : settingsFileLocation(path);
    using platform::FileProblem;
    auto opened = platform::RegularFile::open(path);
    if (const auto* problem = std::get_if<FileProblem>(&opened)) {
        if (problem->kind == FileProblem::Kind::CannotOpen) {
            if (problem->systemError == ENOENT) return {{}, "there is no " + where};
            return {{}, where + " cannot be opened: " + std::strerror(problem->systemError)};
        }
        return {{}, where + " is not a regular file"};
    }
    auto bytes = std::get<platform::RegularFile>(opened).readAll(std::numeric_limits<std::uint64_t>::max());
    if (const auto* problem = std::get_if<FileProblem>(&bytes)) {
        return {{},
                where + " cannot be read: " + std::strerror(problem->systemError != 0 ? problem->systemError : EIO)};
    }
    const auto& content = std::get<std::vector<std::uint8_t>>(bytes);
    const std::string text(content.begin(), content.end());
    std::istringstream lines(text);
    return {readSettings(lines), {}};
}

}  // namespace vardex
