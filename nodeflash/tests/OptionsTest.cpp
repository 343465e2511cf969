/*
 * Checks how parseOptions turns an argument list into Options, an Error or a HelpRequest. One
 * table of argument lists must be accepted and is compared field by field; a second table must be
 * refused with a message. Two plain tests cover the help flags and the wording of usageText. No
 * state is shared between the cases.
 */
#include <gtest/gtest.h>

#include "Options.h"

namespace nodeflash {
namespace {

struct OptionCase {
    // The views point at string literals, which live as long as the program, so cases can be
    // copied and kept without owning the text.
    std::vector<std::string_view> arguments;
    bool info, force, version;
    // Text rather than a number, because a device path is accepted too. It is "0" when no -p is
    // given.
    std::string port;
};

class NodeflashValidOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(NodeflashValidOptions, Parse) {
    const OptionCase& expected = GetParam();
    const ParseOutcome outcome = parseOptions(expected.arguments);
    // Must be an ASSERT: std::get below throws if the outcome holds another alternative.
    ASSERT_TRUE(std::holds_alternative<Options>(outcome));
    const auto& options = std::get<Options>(outcome);
    EXPECT_EQ(options.info, expected.info);
    EXPECT_EQ(options.force, expected.force);
    EXPECT_EQ(options.version, expected.version);
    EXPECT_EQ(options.port, expected.port);
}

// A number is normalised, so "007" gives "7", while a path is kept as written, blanks included.
// The last of repeated options wins: 3 then 4 gives 4. After -p the next argument is taken as its
// value even with a leading dash, so "-0" gives "0". A lone "-" stops parsing, which leaves info
// false despite the -i after it.
INSTANTIATE_TEST_SUITE_P(Options, NodeflashValidOptions,
                         ::testing::Values(OptionCase{{}, false, false, false, "0"},
                                           OptionCase{{"-i", "-p", "3"}, true, false, false, "3"},
                                           OptionCase{{"--i", "--p=3"}, true, false, false, "3"},
                                           OptionCase{{"-f", "-p=007"}, false, true, false, "7"},
                                           OptionCase{{"--v", "-p", "5", "-i"}, true, false, true, "5"},
                                           OptionCase{{"-p", "/dev/ttyACM0"}, false, false, false, "/dev/ttyACM0"},
                                           OptionCase{{"-p=/dev/my port"}, false, false, false, "/dev/my port"},
                                           OptionCase{{"-p", "3", "-p", "4"}, false, false, false, "4"},
                                           OptionCase{{"-p", "-0"}, false, false, false, "0"},
                                           OptionCase{{"-i=false", "-f=1"}, false, true, false, "0"},
                                           // Parsing stops at the first argument that is not an option.
                                           OptionCase{{"-i", "extra", "-x"}, true, false, false, "0"},
                                           OptionCase{{"-f", "--", "-x"}, false, true, false, "0"},
                                           OptionCase{{"-", "-i"}, false, false, false, "0"}));

class NodeflashMalformedOptions : public ::testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(NodeflashMalformedOptions, AreErrors) {
    const ParseOutcome outcome = parseOptions(GetParam());
    ASSERT_TRUE(std::holds_alternative<Error>(outcome));
    EXPECT_FALSE(std::get<Error>(outcome).message.empty());
}

// A value glued to its letter, as in "-p3", is refused, and so is a -p with a missing or empty
// value. One bad argument spoils the whole list: "-i" is valid, but the unknown "--info" after it
// still gives an Error.
INSTANTIATE_TEST_SUITE_P(Options, NodeflashMalformedOptions,
                         ::testing::Values(std::vector<std::string_view>{"-x"}, std::vector<std::string_view>{"-p"},
                                           std::vector<std::string_view>{"-p="}, std::vector<std::string_view>{"-p3"},
                                           std::vector<std::string_view>{"-p", "99999999999"},
                                           std::vector<std::string_view>{"-i=maybe"},
                                           std::vector<std::string_view>{"---i"},
                                           std::vector<std::string_view>{"-i", "--info"}));

TEST(NodeflashOptions, HelpIsRequestedWithEitherDashCount) {
    for (std::string_view help : {"-h", "--help", "-help", "--h"}) {
        // The unknown "-x" would be an Error by itself, so this also shows that a help flag ends
        // parsing before later arguments are judged.
        EXPECT_TRUE(std::holds_alternative<HelpRequest>(parseOptions({"-i", help, "-x"}))) << help;
    }
}

TEST(NodeflashOptions, UsageNamesEveryOptionWithItsHelpText) {
    const std::string usage = usageText();
    // The padding is part of the match, so a change of column width in the usage text fails here.
    for (const char* text : {"-i         Info of CAN modules\n", "-f         Perform forced upgrade of CAN modules\n",
                             "-p PORT    COM port number to use", "-v         if true, print version and exit\n"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace nodeflash
