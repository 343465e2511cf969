// The console of a parallel pass: what reaches a terminal, a file and the error stream.
#include <gtest/gtest.h>

#include <sstream>

#include "vardex/app/PassConsole.h"

namespace vardex {
namespace {

// On a file: a line per phase and tenth, the end of each manikin, the table; lines written
// to the error stream in pieces come out whole, a last one without its line end as well,
// and the stream has its own buffer back afterwards.
TEST(PassConsole, WritesPlainLinesToAFileAndWholeLinesToTheErrorStream) {
    std::ostringstream out;
    std::ostringstream errors;
    std::streambuf* own = errors.rdbuf();
    {
        PassConsole console(out, errors, std::nullopt);
        ManikinConsole& adult = console.add("/dev/ttyACM0",
                                            "A\x1b"
                                            "1");
        adult.show("Upgrading - Erase Phase (41%)...");
        adult.show("Upgrading - Erase Phase (47%)...");
        adult.show("Upgrading - Erase Phase (50%)...");
        errors << "vardex: a note in " << 3 << " pieces\n"
               << "and one without its end";
        console.finish(adult, "Upgrade success");
        console.closingTable({{"/dev/ttyACM0",
                               "A\x1b"
                               "1",
                               "Upgrade success"},
                              {"/dev/ttyACM10", "B2", "not started"}});
    }
    EXPECT_EQ(out.str(),
              "/dev/ttyACM0 A?1: Upgrading - Erase Phase (41%)...\n"
              "/dev/ttyACM0 A?1: Upgrading - Erase Phase (50%)...\n"
              "/dev/ttyACM0 A?1: Upgrade success\n"
              "Port           Serial  Outcome\n"
              "/dev/ttyACM0   A?1     Upgrade success\n"
              "/dev/ttyACM10  B2      not started\n");
    EXPECT_EQ(errors.str(), "vardex: a note in 3 pieces\nand one without its end\n");
    EXPECT_EQ(errors.rdbuf(), own);
}

// On a terminal: the running lines are cleared before any other line and drawn again
// after it, cut to the window's width, and gone once the console is. (Nothing is shown on
// them, so the redrawing thread has nothing to draw in between.)
TEST(PassConsole, RedrawsTheRunningLinesAroundEveryOtherLineOnATerminal) {
    std::ostringstream out;
    std::ostringstream errors;
    {
        PassConsole console(out, errors, platform::TerminalSize{.rows = 24, .columns = 20});
        console.add("/dev/serial/by-id/manikin-1", "");
        ManikinConsole& second = console.add("/dev/ttyACM1", "");
        console.errorLine("vardex: a note");
        console.finish(second, "Upgrade success");
    }
    EXPECT_EQ(out.str(),
              // After the note: both running lines, cut to 19 columns.
              "/dev/serial/by-id/m\n/dev/ttyACM1  \n"
              // The second one ends: the two lines cleared, its end, the first one again.
              "\r\x1b[2A\x1b[J/dev/ttyACM1: Upgrade success\n/dev/serial/by-id/m\n"
              // The console closes: the running line cleared.
              "\r\x1b[1A\x1b[J");
    EXPECT_EQ(errors.str(), "vardex: a note\n");
}

}  // namespace
}  // namespace vardex
