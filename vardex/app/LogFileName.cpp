#include "vardex/app/LogFileName.h"

#include <ctime>
#include <string_view>

#include "VisibleText.h"
#include "platform/PathText.h"

namespace vardex {
namespace {

constexpr std::size_t kLongestFileName = 255;     // NAME_MAX; also a Windows file name's limit
constexpr std::size_t kLongestWindowsPath = 259;  // MAX_PATH without its terminating NUL
// LogFile numbers a second report of the same second "-2" ... "-100".
constexpr std::size_t kRoomForNumber = 4;
constexpr std::string_view kWindowsRefuses = "<>:\"/\\|?*";
constexpr std::size_t kShownAtMost = 40;

std::string stampOf(const std::optional<std::tm>& localTime) {
    char stamp[64] = "00-00-0000-00-00-00";
    if (localTime) std::strftime(stamp, sizeof(stamp), "%d-%m-%Y-%H-%M-%S", &*localTime);
    return stamp;
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool refused(char c, FileNameRules rules) {
    if (isControl(c)) return true;
    if (c == '/') return true;
    return rules == FileNameRules::Windows && kWindowsRefuses.find(c) != std::string_view::npos;
}

// The length a system counts: bytes on POSIX, UTF-16 units on Windows.
std::size_t lengthOf(std::string_view text, FileNameRules rules) {
    if (rules == FileNameRules::Posix) return text.size();
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;  // a character starts
        if ((byte & 0xF8) == 0xF0) ++units;  // beyond the BMP: a surrogate pair
    }
    return units;
}

// How many more characters the computer name may take for every name of the run to be made.
std::size_t roomForComputerName(const std::string& folder, const std::string& rest, FileNameRules rules) {
    std::size_t longest = kLongestFileName;
    if (rules == FileNameRules::Windows) {
        const std::size_t taken = lengthOf(folder, rules) + 1;
        longest = taken >= kLongestWindowsPath ? 0 : std::min(longest, kLongestWindowsPath - taken);
    }
    const std::size_t fixed = lengthOf(rest, rules) + kRoomForNumber;
    return longest > fixed ? longest - fixed : 0;
}

// At most `room` by `rules`, never cutting a UTF-8 sequence.
std::string cutTo(const std::string& text, std::size_t room, FileNameRules rules) {
    std::string cut;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string_view character(text.data() + i, next - i);
        if (lengthOf(cut, rules) + lengthOf(character, rules) > room) break;
        cut.append(character);
        i = next;
    }
    return cut;
}

// The name as a person can read it back: control characters escaped, a long one shortened.
std::string shown(const std::string& name) {
    std::string text = visibleText(name);
    if (text.size() > kShownAtMost) text = cutTo(text, kShownAtMost, FileNameRules::Posix) + "...";
    return text;
}

std::string whyNot(const std::string& name, std::size_t room, FileNameRules rules) {
    std::string refusedCharacters;
    bool control = false;
    for (const char c : name) {
        if (isControl(c)) {
            control = true;
        } else if (refused(c, rules) && refusedCharacters.find(c) == std::string::npos) {
            refusedCharacters += c;
        }
    }
    std::string why;
    const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : ", and ") + part; };
    if (name.empty()) add("it is empty");
    if (control) add("it holds a line end or another control character");
    if (!refusedCharacters.empty()) {
        std::string listed;
        for (const char c : refusedCharacters) listed += std::string(listed.empty() ? "" : " ") + c;
        add("it holds " + listed + ", which " + (rules == FileNameRules::Windows ? "Windows does" : "file names do") +
            " not allow in a file name");
    }
    if (lengthOf(name, rules) > room) {
        add("it is " + std::to_string(lengthOf(name, rules)) + " characters long where " + std::to_string(room) +
            " fit");
    }
    return why;
}

}  // namespace

LogFileName logFileName(const std::string& temporaryFolder, const std::string& computerName,
                        const std::optional<std::tm>& localTime, FileNameRules rules) {
    const std::string rest = "_Vardex_" + stampOf(localTime) + ".log";
    const std::size_t room = roomForComputerName(temporaryFolder, rest, rules);
    bool usable = lengthOf(computerName, rules) <= room && !computerName.empty();
    for (const char c : computerName) usable = usable && !refused(c, rules);
    // A folder that leaves no room is the folder's fault, which making the file will name.
    if (usable || room == 0) return {platform::joinPath(temporaryFolder, computerName + rest), {}};

    // Line ends and blanks at either end are dropped; what is refused inside becomes '_'.
    const std::size_t first = computerName.find_first_not_of(" \t\r\n");
    const std::size_t last = computerName.find_last_not_of(" \t\r\n");
    std::string safe = first == std::string::npos ? std::string() : computerName.substr(first, last - first + 1);
    for (char& c : safe) {
        if (refused(c, rules)) c = '_';
    }
    safe = cutTo(safe, room, rules);
    if (safe.empty()) safe = cutTo("DEFAULTCOMPUTER", room, rules);
    const std::string forbidden = rules == FileNameRules::Windows ? "\\ / : * ? \" < > |, " : "/, ";
    const std::string note =
        "vardex: the computer name \"" + shown(computerName) + "\" cannot be part of the report's file name (" +
        whyNot(computerName, room, rules) + "), so the report is named after \"" + safe +
        "\" instead; to have it named after the computer, set COMPUTERNAME to a name of at "
        "most " +
        std::to_string(room) + " characters without " + forbidden + "line ends or control characters";
    return {platform::joinPath(temporaryFolder, safe + rest), note};
}

}  // namespace vardex
