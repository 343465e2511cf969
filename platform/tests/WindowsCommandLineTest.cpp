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
