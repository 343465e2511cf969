/*
 * Checks how a report's path and its accompanying note are built from a folder, a computer name, a
 * local time and a set of file name rules. A table of cases runs through one loop, which compares
 * path and note exactly, so a change to the wording or to a length limit shows up here as well.
 * The rules are an argument, so the Windows cases need no Windows machine.
 */
#include "vardex/app/LogFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PathText.h"

namespace vardex {
namespace {

// Months count from 0, so 11 is December, and years from 1900. Minutes and seconds stay zero from
// the initialiser; the result must agree with kStamp.
std::tm december16() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 16;
    time.tm_hour = 10;
    return time;
}

// Its 31 bytes are part of every length limit in the cases below.
const std::string kStamp = "_Vardex_16-12-2026-10-00-00.log";

// `room` is the limit for that folder and those rules, not the length of `used`: a name cut to 219
// bytes is still told 220. `shown` is passed ready for display, with line ends escaped and a long
// name cut to 40 characters plus "...".
std::string noteFor(const std::string& shown, const std::string& why, const std::string& used, int room,
                    FileNameRules rules) {
    return "vardex: the computer name \"" + shown + "\" cannot be part of the report's file name (" + why +
           "), so the report is named after \"" + used +
           "\" instead; to have it named after the computer, set COMPUTERNAME to a name of at most " +
           std::to_string(room) + " characters without " +
           (rules == FileNameRules::Windows ? "\\ / : * ? \" < > |, " : "/, ") + "line ends or control characters";
}

// A computer name is used as it is wherever the system can make the file; otherwise the
// report is named after a form of it that can be made, and the note says why and how to mend.
TEST(LogFileName, AComputerNameThatCannotBePartOfAFileNameIsReplacedAndNamed) {
    constexpr auto posix = FileNameRules::Posix;
    constexpr auto windows = FileNameRules::Windows;
    const std::string longName(300, 'x');
    const std::string windowsTemp = "C:\\Users\\" + std::string(90, 'u') + "\\Temp";
    const std::string windowsRefuses = "it holds : *, which Windows does not allow in a file name";
    struct Case {
        const char* name;
        FileNameRules rules;
        std::string folder;
        std::string computer;
        std::string used;  // the computer's part of the file name
        std::string note;
    };
    // On Linux the file name is bounded: 255 - 31 for the stamp - 4 for a number leaves 220. The
    // Windows cases bound the whole path to 259: C:\Temp leaves 259 - 7 - 1 - 31 - 4 = 216, and
    // the 104-character folder leaves 119. Lengths are bytes, so 219 x plus the two-byte é make
    // 221, and the cut falls back to 219 rather than split the é. Trailing line ends are dropped,
    // an inner one becomes "_".
    const std::vector<Case> cases{
        {"plain", posix, "/tmp/t", "LAB-PC", "LAB-PC", ""},
        {"plain on Windows", windows, "C:\\Temp", "LAB-PC", "LAB-PC", ""},
        {"non-ASCII", windows, "C:\\Temp", "Übungsraum-3", "Übungsraum-3", ""},
        {"':' and '*' on Linux", posix, "/tmp/t", "lab:pc*", "lab:pc*", ""},
        {"':' and '*' on Windows", windows, "C:\\Temp", "lab:pc*", "lab_pc_",
         noteFor("lab:pc*", windowsRefuses, "lab_pc_", 216, windows)},
        {"a line end", posix, "/tmp/t", "LAB-PC\r\n", "LAB-PC",
         noteFor("LAB-PC\\r\\n", "it holds a line end or another control character", "LAB-PC", 220, posix)},
        {"a line end inside", windows, "C:\\Temp", "LAB\nPC", "LAB_PC",
         noteFor("LAB\\nPC", "it holds a line end or another control character", "LAB_PC", 216, windows)},
        {"too long", posix, "/tmp/t", longName, std::string(220, 'x'),
         noteFor(std::string(40, 'x') + "...", "it is 300 characters long where 220 fit", std::string(220, 'x'), 220,
                 posix)},
        {"too long for the whole Windows path", windows, windowsTemp, std::string(200, 'x'), std::string(119, 'x'),
         noteFor(std::string(40, 'x') + "...", "it is 200 characters long where 119 fit", std::string(119, 'x'), 119,
                 windows)},
        {"cut between characters", posix, "/tmp/t", std::string(219, 'x') + "é", std::string(219, 'x'),
         noteFor(std::string(40, 'x') + "...", "it is 221 characters long where 220 fit", std::string(219, 'x'), 220,
                 posix)},
        {"nothing left", posix, "/tmp/t", "\n", "DEFAULTCOMPUTER",
         noteFor("\\n", "it holds a line end or another control character", "DEFAULTCOMPUTER", 220, posix)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogFileName name = logFileName(c.folder, c.computer, december16(), c.rules);
        EXPECT_EQ(name.path, platform::joinPath(c.folder, c.used + kStamp));
        // The 4 spare bytes hold a suffix such as "-2", up to "-999".
        EXPECT_EQ(name.note, c.note);
        // Every numbered name LogFile may take fits.
        EXPECT_LE(c.used.size() + kStamp.size() + 4, 255u);
    }
}

TEST(LogFileName, WithoutALocalTimeTheStampIsZero) {
    EXPECT_EQ(logFileName("/tmp/t", "PC", std::nullopt).path,
              platform::joinPath("/tmp/t", "PC_Vardex_00-00-0000-00-00-00.log"));
}

}  // namespace
}  // namespace vardex
