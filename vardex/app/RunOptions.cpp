#include "vardex/app/RunOptions.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "VisibleText.h"
#include "platform/Environment.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/RegularFile.h"

namespace vardex {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string workingFolder() {
    // The overload with an error code does not throw, for instance when the folder has been
    // deleted; the result only serves messages.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string("(unknown)") : platform::utf8Of(folder);
}

// A program folder too long to be entered is started in another folder (wine takes
// C:\windows): that, not the missing file, is what to mend.
std::string programFolderHint() {
    const std::string folder = platform::executableFolder();
    const std::string tooLong = platform::folderLengthProblem(folder);
    if (tooLong.empty()) return {};
    return ", because the program's folder " + folder + " could not be the working folder: " + tooLong +
           ". Install the program in a folder with a shorter path";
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
    // Pairs a key with a pointer to the field it fills, so one loop serves all of them.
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
        // Values are cut at a fixed offset, so a mark left in place would shift the first line:
        // "VA=a.bin" would yield "VA=a.bin" as its own value instead of "a.bin".
        if (first && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
        first = false;
        // getline removes only the LF; the CR of a Windows line end would otherwise become part of
        // a file name or version.
        if (line.ends_with('\r')) line.pop_back();
        for (const Key& key : keys) {
            if (line.find(key.text) == std::string::npos) continue;
            // "VAVER=1.4" gives "1.4". A line that is just the key gives an empty value, which
            // also clears one set by an earlier line.
            settings.*key.field = line.size() > key.text.size() ? line.substr(key.text.size()) : std::string();
            break;
        }
    }
    return settings;
}

namespace {

// A value is used as it stands; white space at an end is seldom meant and costs dearly (a
// version that no manikin's equals, so the board is written on every run): it is named.
std::vector<std::string> whiteSpaceNotes(const UpdateSettings& settings, const std::string& where) {
    constexpr std::string_view kWhiteSpace = " \t\r\v\f";
    const std::array<std::pair<const char*, const std::string*>, 6> values{{
        {"VA=", &settings.adultLegacyFile},
        {"MkII=", &settings.currentGenFile},
        {"VB=", &settings.babyLegacyFile},
        {"VAVER=", &settings.adultLegacyVersion},
        {"MkIIVER=", &settings.currentGenVersion},
        {"VBVER=", &settings.babyLegacyVersion},
    }};
    std::vector<std::string> notes;
    for (const auto& [key, value] : values) {
        if (value->empty()) continue;
        const bool atStart = kWhiteSpace.find(value->front()) != std::string_view::npos;
        const bool atEnd = kWhiteSpace.find(value->back()) != std::string_view::npos;
        if (!atStart && !atEnd) continue;
        const bool isVersion = std::string_view(key).ends_with("VER=");
        notes.push_back(std::string("vardex: the value of ") + key + " in " + where + ", \"" + visibleText(*value) +
                        "\", " +
                        (atStart && atEnd ? "begins and ends"
                         : atStart        ? "begins"
                                          : "ends") +
                        " with white space, which is kept as it stands" +
                        (isVersion ? ", so no manikin's version is equal to it" : " as part of the file's name") +
                        "; remove it unless it is meant");
    }
    return notes;
}

}  // namespace

// A settings file that is not a regular file (a pipe nobody writes, a device) counts as
// missing: opening or reading it could hold the run for ever.
SettingsFile readSettingsFile(const std::string& path) {
    const std::string where = platform::pathOf(path).is_absolute() ? path : settingsFileLocation(path);
    using platform::FileProblem;
    auto opened = platform::RegularFile::open(path);
    if (const auto* problem = std::get_if<FileProblem>(&opened)) {
        if (problem->kind == FileProblem::Kind::CannotOpen) {
            if (problem->systemError == ENOENT) return {{}, "there is no " + where + programFolderHint()};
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
    UpdateSettings values = readSettings(lines);
    std::vector<std::string> notes = whiteSpaceNotes(values, where);
    return {std::move(values), {}, std::move(notes)};
}

}  // namespace vardex
