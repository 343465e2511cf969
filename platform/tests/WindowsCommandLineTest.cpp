#include "platform/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct Quoting {
    const char* argument;
    const char* quoted;
};

// The rules of CommandLineToArgvW: quotes only where needed; backslashes doubled only before
// a quote, including the closing one.
TEST(WindowsCommandLine, QuotesEachArgumentSoThatItComesBackAsGiven) {
    // Without the C++ escapes, \" becomes "\\\"": the backslash is doubled, the quote gets one of
    // its own, and a pair of quotes encloses the result. A trailing backslash stays single when no
    // closing quote follows it.
    const Quoting cases[] = {
        {"-p", "-p"},
        {"7", "7"},
        {"", "\"\""},
        {"C:\\Program Files\\Vardex\\nodeflash", "\"C:\\Program Files\\Vardex\\nodeflash\""},
        {"a\"b", "\"a\\\"b\""},
        {"ends\\", "ends\\"},
        {"ends with space\\", "\"ends with space\\\\\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"tab\there", "\"tab\there\""},
        {"a\\\\b c", "\"a\\\\b c\""},
    };
    for (const Quoting& quoting : cases) {
        EXPECT_EQ(platform::quoteWindowsArgument(quoting.argument), quoting.quoted) << quoting.argument;
    }
}

// Typed into cmd.exe: what cmd.exe acts on is quoted too, and then taken literally.
TEST(WindowsCommandLine, QuotesForCmdWhatCmdWouldActOn) {
    const Quoting cases[] = {
        {"dfu-write", "dfu-write"},
        {"Port_#0001.Hub_#0001", "Port_#0001.Hub_#0001"},
        {"C:\\Vardex\\adult.dfu", "C:\\Vardex\\adult.dfu"},
        {"C:\\Program Files\\Vardex\\adult.dfu", "\"C:\\Program Files\\Vardex\\adult.dfu\""},
        {"C:\\fw&more\\it's (1).dfu", "\"C:\\fw&more\\it's (1).dfu\""},
        {"a|b", "\"a|b\""},
        {"a^b", "\"a^b\""},
        {"x=1,y;z", "\"x=1,y;z\""},
        {"a\"b", "\"a\\\"b\""},
        {"", "\"\""},
    };
    for (const Quoting& quoting : cases) {
        EXPECT_EQ(platform::quoteCmdArgument(quoting.argument), quoting.quoted) << quoting.argument;
    }
}

TEST(WindowsCommandLine, PutsTheProgramFirst) {
    EXPECT_EQ(platform::windowsCommandLine("C:\\V x\\nodeflash.exe", {"-p", "12", "-i"}),
              "\"C:\\V x\\nodeflash.exe\" -p 12 -i");
}

}  // namespace

// Split as CommandLineToArgvW splits: every quoted line comes back as it was made, and the
// shapes a person types come apart as Windows' own programs take them.
TEST(WindowsCommandLine, SplitsALineAsTheSystemDoes) {
    const std::vector<std::string> made = {"-p",   "",          "with space", "a\"b", "ends\\", "ends with space\\",
                                           "\\\"", "tab\there", "é ü"};
    std::vector<std::string> expected = {"C:\\Program Files\\Vardex\\nodeflash.exe"};
    expected.insert(expected.end(), made.begin(), made.end());
    EXPECT_EQ(platform::splitWindowsCommandLine(
                  platform::windowsCommandLine("C:\\Program Files\\Vardex\\nodeflash.exe", made)),
              expected);

    struct Typed {
        const char* line;
        std::vector<std::string> arguments;
    };
    const Typed cases[] = {
        {"Vardex.exe", {"Vardex.exe"}},
        {"\"C:\\A B\\Vardex.exe\" --silent  --info ", {"C:\\A B\\Vardex.exe", "--silent", "--info"}},
        {"p.exe a\"\"b \"c\"\"d\" \"\"", {"p.exe", "ab", "c\"d", ""}},
        {"p.exe a\\\\\"b c\" d\\e\\", {"p.exe", "a\\b c", "d\\e\\"}},
        {"p.exe \t x\\\"y", {"p.exe", "x\"y"}},
    };
    for (const Typed& typed : cases) {
        EXPECT_EQ(platform::splitWindowsCommandLine(typed.line), typed.arguments) << typed.line;
    }
}
