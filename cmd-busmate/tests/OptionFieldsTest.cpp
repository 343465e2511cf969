// Numbers that do not fit their field end the run before anything is opened or sent; the
// message names the option and what it takes.
#include <gtest/gtest.h>

#include <sstream>

#include "CommandDispatch.h"
#include "OptionReader.h"

namespace {

// One command line that must be refused, with the exact text expected on the error stream.
struct RefusalCase {
    std::vector<std::string> arguments;
    std::string errors;
};

TEST(OptionFields, ValuesOutsideTheirFieldAreRefused) {
    // Several values would look ordinary if they were cut to their field: in 8 bits 266 becomes
    // 10, 258 becomes 2 and 384 becomes 128. The limit of -d follows the length, 65535 for 2 and
    // 4294967295 for 4. In the last case -n is reported although -w stands first, so the order of
    // reading counts, not the order of typing.
    const RefusalCase cases[] = {
        {{"-r10", "-n384"}, "cmd-busmate: -n must be a number from 0 to 255, got \"384\"\n"},
        {{"-r10", "--node=256"}, "cmd-busmate: --node= must be a number from 0 to 255, got \"256\"\n"},
        {{"-w266", "-l2", "-d1", "-n2"}, "cmd-busmate: -w must be a number from 0 to 255, got \"266\"\n"},
        {{"--newnodeid=300", "--extendedid=0x1234"},
         "cmd-busmate: --newnodeid= must be a number from 0 to 255, got \"300\"\n"},
        {{"-w10", "-l2", "-d70000", "-n2"}, "cmd-busmate: -d must be a number from 0 to 65535, got \"70000\"\n"},
        {{"-w10", "-l4", "-d0x100000000", "-n2"},
         "cmd-busmate: -d must be a number from 0 to 4294967295 (0xffffffff), got \"0x100000000\"\n"},
        {{"-w10", "-l3", "-d1", "-n2"}, "cmd-busmate: -l must be 2 or 4, got \"3\"\n"},
        {{"-w10", "--length=258", "-d1", "-n2"}, "cmd-busmate: --length= must be 2 or 4, got \"258\"\n"},
        {{"-r10", "-n99999999999999999999"},
         "cmd-busmate: -n must be a number from 0 to 255, got \"99999999999999999999\"\n"},
        {{"--light", "--extendedid=0x100001234"},
         "cmd-busmate: --extendedid= must be a number from 0 to 4294967295 (0xffffffff), got \"0x100001234\"\n"},
        {{"--set-uid=0x1000000000000", "-n3"},
         "cmd-busmate: --set-uid= must be a number from 0 to 281474976710655 (0xffffffffffff), got "
         "\"0x1000000000000\"\n"},
        {{"-v", "-n2", "--loadmodule=0x102"},
         "cmd-busmate: --loadmodule= must be a number from 0 to 255, got \"0x102\"\n"},
        {{"--eye=2147483653"},
         "cmd-busmate: --eye= must be a number from 0 to 2147483647 (0x7fffffff), got \"2147483653\"\n"},
        {{"--eye=5", "--busload=0"}, "cmd-busmate: --busload= must be a number from 1 to 255, got \"0\"\n"},
        {{"--eye=5", "--busload=356"}, "cmd-busmate: --busload= must be a number from 1 to 255, got \"356\"\n"},
        {{"-r10", "-nabc"}, "cmd-busmate: -n needs a number (decimal, 0x hexadecimal or 0 octal), got \"abc\"\n"},
        {{"--set-uid=5"}, "cmd-busmate: this command needs --node= or -n\n"},
        // Only the first refusal is told.
        {{"-w266", "-l3", "-d70000", "-n384"}, "cmd-busmate: -n must be a number from 0 to 255, got \"384\"\n"},
    };
    for (const auto& c : cases) {
        ArgumentMap arguments(c.arguments);
        std::ostringstream errors;
        // No command comes back, so there is nothing a caller could run by mistake.
        EXPECT_FALSE(prepareCommand(arguments, errors).has_value()) << c.arguments[0];
        // Comparing the whole stream also proves that no second message follows the first.
        EXPECT_EQ(errors.str(), c.errors) << c.arguments[0];
    }
}

TEST(OptionFields, ValuesAtTheEdgesOfTheirFieldAreTaken) {
    // The counterpart of the refusals above: 65535 passes where 70000 fails, and a busload of 1 or
    // 255 passes where 0 or 356 fails.
    const std::vector<std::vector<std::string>> accepted = {
        {"-r255", "-n0"},
        {"-w10", "-l2", "-d0xffff", "-n2"},
        {"-w10", "-l4", "-d4294967295", "-n2"},
        {"--newnodeid=255", "--extendedid=0xffffffff"},
        {"--set-uid=0xffffffffffff", "-n3"},
        {"--eye=2147483647", "--busload=255"},
        {"--eye=1", "--busload=1"},
        {"--read=10"},  // no command: the help text
    };
    for (const auto& arguments : accepted) {
        ArgumentMap map(arguments);
        std::ostringstream errors;
        EXPECT_TRUE(prepareCommand(map, errors).has_value()) << arguments[0];
        // An accepted command line must leave the error stream empty, so a warning would fail the
        // test too.
        EXPECT_EQ(errors.str(), "") << arguments[0];
    }
}

TEST(OptionFields, ReaderGivesTheValueWithinItsField) {
    // Each option is written in a different base: 0x80 is 128, 0177 is octal for 64 + 56 + 7 =
    // 127, and 4 is decimal.
    ArgumentMap arguments(std::vector<std::string>{"-n0x80", "--data=0177", "--length=4"});
    std::ostringstream errors;
    OptionReader reader(arguments, errors);
    // The option was given as -n, so this also covers the step from the absent long name to the
    // short one.
    EXPECT_EQ(reader.u8({"--node=", "-n"}), 128);
    EXPECT_EQ(reader.within({"--data=", "-d"}, 0, 0xFFFF), 127u);
    EXPECT_EQ(reader.oneOf({"--length=", "-l"}, {2, 4}), 4u);
    // failed() is asked after all three reads, so it covers every one of them.
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
