/*
 * Checks how command-line arguments turn into keys and values, how numbers are read with an
 * automatic base, and how the port is chosen between the command line and a port.ini file. The
 * parsing rules are tables run through a loop, with the input printed on failure. The port.ini
 * tests use real files in a temporary directory that the fixture makes before a test and removes
 * after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ArgumentMap.h"
#include "NumberConversion.h"
#include "PortSetting.h"

namespace {

struct ParseCase {
    std::vector<std::string> arguments;
    std::string key;
    bool present;
    std::string value;
};

TEST(ArgumentMap, KeysAndValues)
{
    // A double-dash key runs up to and including its first '=', so --a=b=c gives the key --a= and
    // the value b=c. A single-dash key is the dash and one letter, and what follows is its value.
    const ParseCase cases[] = {
        {{"--write=10"}, "--write=", true, "10"},
        {{"--readall"}, "--readall", true, ""},
        {{"--a=b=c"}, "--a=", true, "b=c"},
        {{"-n"}, "-n", true, ""},
        {{"-"}, "-", true, ""},
        {{"-w10"}, "-w", true, "10"},
        {{"-n0x10"}, "-n", true, "0x10"},
        {{"-w=10"}, "-w", false, ""},   // single dash with '=' is ignored
        {{"-w=10"}, "-w=", false, ""},
        {{"plain"}, "plain", false, ""},
        {{"--node=2", "--node=3"}, "--node=", true, "2"},  // first occurrence wins
        {{"-n2", "--node=3"}, "-n", true, "2"},
        {{"--discoverapp"}, "--discover", false, ""},
    };
    for (const auto& c : cases) {
        ArgumentMap map(c.arguments);
        EXPECT_EQ(map.exist(c.key), c.present) << c.arguments[0] << " key " << c.key;
        if (c.present) {
            EXPECT_EQ(map.getValue(c.key), c.value) << c.arguments[0];
        }
    }
}

TEST(ArgumentMap, ProgramNameIsNotParsedAndLongFormWins)
{
    // The first element is skipped as the program name, so its 9 must not be found. The order of
    // the keys in the call decides, not the order of the arguments: -n2 stands before --node=5,
    // yet 5 is returned.
    const char* argv[] = {"--node=9", "-n2", "--node=5"};
    ArgumentMap map(3, argv);
    EXPECT_EQ(map.getValue("--node=", "-n"), "5");
    EXPECT_EQ(map.getValue("--absent=", "-n"), "2");
    EXPECT_EQ(map.getValue("--absent=", "-x"), "");
    EXPECT_FALSE(map.exist("--absent=", "-x"));
    EXPECT_TRUE(map.exist("-x", "-n"));
}

TEST(NumberConversion, AutomaticBase)
{
    // UINT64_MAX is the last value that fits, and one more gives nullopt instead of wrapping. A
    // leading 0 means octal, so 010 is 8 and 08 fails on its second digit.
    const std::pair<std::string, std::optional<uint64_t>> cases[] = {
        {"10", 10},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"10abc", std::nullopt},
        {"08", std::nullopt},
        {"0x", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"+5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseNumber(text), expected) << '"' << text << '"';
}

class PortIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("cmdbusmate-port-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(const std::string& content)
    {
        const auto file = dir_ / "port.ini";
        // The temporary stream closes at the end of the statement, so the content is written
        // before the path is returned. Binary mode keeps \r\n as given.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::filesystem::path dir_;
};

TEST_F(PortIni, FirstLineGivesThePort)
{
    ArgumentMap none;
    EXPECT_EQ(portValue(none, write("--port=15\n")), "15");
    EXPECT_EQ(portValue(none, write("--port=/dev/ttyACM0\r\nrest\n")), "/dev/ttyACM0");
    EXPECT_EQ(portValue(none, write("")), std::nullopt);
    EXPECT_EQ(portValue(none, write("\n--port=3\n")), std::nullopt);
    EXPECT_EQ(portValue(none, write("port=3\n")), std::nullopt);
    EXPECT_EQ(portValue(none, dir_ / "missing.ini"), std::nullopt);
    // Only the first 79 characters of the line count.
    EXPECT_EQ(portValue(none, write("--port=" + std::string(80, '7'))), std::string(72, '7'));
}

TEST_F(PortIni, CommandLineWins)
{
    ArgumentMap arguments(std::vector<std::string>{"--port=4"});
    EXPECT_EQ(portValue(arguments, write("--port=15\n")), "4");
}

TEST(PortChoice, NumberOrPath)
{
    EXPECT_EQ(choosePort("15"), PortChoice(uint8_t{15}));
    EXPECT_EQ(choosePort("0x10"), PortChoice(uint8_t{16}));
    // The number is cut to eight bits: 258 - 256 = 2.
    EXPECT_EQ(choosePort("258"), PortChoice(uint8_t{2}));
    EXPECT_EQ(choosePort("/dev/ttyACM0"), PortChoice(std::string("/dev/ttyACM0")));
}

}  // namespace
