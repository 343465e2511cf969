/*
 * Checks the way from raw arguments to a serial port: how ArgumentMap splits options into key and
 * value, how parseNumber reads numbers, and how portValue and choosePort build on both. Tables of
 * cases drive three of the tests, with the input echoed on failure. The PortIni fixture gives its
 * tests a directory of their own, in which write() creates the port.ini to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ArgumentMap.h"
#include "NumberConversion.h"
#include "OptionReader.h"
#include "PortSetting.h"

namespace {

// Reduces the result to its text, so that a test can compare it directly with a string or
// std::nullopt.
std::optional<std::string> valueOf(const std::optional<PortValue>& port) {
    if (!port) return std::nullopt;
    return port->value;
}

// One argument list and one key to look up in it; value is compared only when present is true.
struct ParseCase {
    std::vector<std::string> arguments;
    std::string key;
    bool present;
    std::string value;
};

TEST(ArgumentMap, KeysAndValues) {
    const ParseCase cases[] = {
        {{"--write=10"}, "--write=", true, "10"},
        {{"--readall"}, "--readall", true, ""},
        {{"--a=b=c"}, "--a=", true, "b=c"},
        {{"-n"}, "-n", true, ""},
        {{"-"}, "-", true, ""},
        {{"-w10"}, "-w", true, "10"},
        {{"-n0x10"}, "-n", true, "0x10"},
        {{"-w=10"}, "-w", false, ""},  // single dash with '=' is ignored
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

TEST(ArgumentMap, ProgramNameIsNotParsedAndLongFormWins) {
    // The first element stands where the program name would be. It looks like an option, so
    // reading it by mistake would turn the expected 5 into 9.
    const char* argv[] = {"--node=9", "-n2", "--node=5"};
    ArgumentMap map(3, argv);
    // The long key is preferred although -n2 comes earlier in the list; the short one counts when
    // the long one is absent.
    EXPECT_EQ(map.getValue("--node=", "-n"), "5");
    EXPECT_EQ(map.getValue("--absent=", "-n"), "2");
    EXPECT_EQ(map.getValue("--absent=", "-x"), "");
    EXPECT_FALSE(map.exist("--absent=", "-x"));
    EXPECT_TRUE(map.exist("-x", "-n"));
}

TEST(NumberConversion, AutomaticBase) {
    // The prefix picks the base: 010 is octal and gives 8, while 08 fails because 8 is no octal
    // digit. The pair around UINT64_MAX marks the last value that fits and the first that does
    // not.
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
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseNumber(text), expected) << '"' << text << '"';
}

class PortIni : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the path keeps tests of this fixture apart when they run at the same
        // time.
        dir_ = std::filesystem::temp_directory_path() /
               ("cmdbusmate-port-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(const std::string& content) {
        const auto file = dir_ / "port.ini";
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the path is returned. Binary mode keeps CR LF as given on every platform.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::filesystem::path dir_;
};

TEST_F(PortIni, FirstLineGivesThePort) {
    // With no arguments at all, the outcome depends on port.ini alone.
    ArgumentMap none;
    EXPECT_EQ(valueOf(portValue(none, write("--port=15\n"))), "15");
    EXPECT_EQ(valueOf(portValue(none, write("--port=/dev/ttyACM0\r\nrest\n"))), "/dev/ttyACM0");
    EXPECT_TRUE(portValue(none, write("--port=15\n"))->fromPortIni);
    EXPECT_EQ(valueOf(portValue(none, write(""))), std::nullopt);
    // An empty first line ends the search; the port on the second line is not looked at.
    EXPECT_EQ(valueOf(portValue(none, write("\n--port=3\n"))), std::nullopt);
    EXPECT_EQ(valueOf(portValue(none, write("port=3\n"))), std::nullopt);
    EXPECT_EQ(valueOf(portValue(none, dir_ / "missing.ini")), std::nullopt);
    // Only the first 79 characters of the line count.
    EXPECT_EQ(valueOf(portValue(none, write("--port=" + std::string(80, '7')))), std::string(72, '7'));
}

TEST_F(PortIni, CommandLineWins) {
    // Both sources name a port, 4 here and 15 in the file, so the value shows which one was used.
    ArgumentMap arguments(std::vector<std::string>{"--port=4"});
    EXPECT_EQ(valueOf(portValue(arguments, write("--port=15\n"))), "4");
    EXPECT_FALSE(portValue(arguments, write("--port=15\n"))->fromPortIni);
}

TEST(PortChoice, NumberOrPath) {
    const std::pair<std::string, std::optional<PortChoice>> cases[] = {
        {"15", PortChoice(uint8_t{15})},
        {"0x10", PortChoice(uint8_t{16})},
        {"1", PortChoice(uint8_t{1})},
        {"255", PortChoice(uint8_t{255})},
        {"0", std::nullopt},    // there is no COM0
        {"256", std::nullopt},  // would be /dev/ttyS-1 or another port once cut to 8 bits
        {"258", std::nullopt},
        {"99999999999999999999", std::nullopt},  // a number, only too large for any field
        {"9x", PortChoice(std::string("9x"))},   // no number: a path
        {"/dev/ttyACM0", PortChoice(std::string("/dev/ttyACM0"))},
    };
    // The comparison covers the alternative held by the variant as well as its value, so a number
    // returned as a path would fail.
    for (const auto& [value, choice] : cases) {
        EXPECT_EQ(choosePort(value), choice) << value;
    }
    EXPECT_EQ(portRefusal({"256", false}),
              "cmd-busmate: --port= must be a COM number from 1 to 255 or a device path such as /dev/ttyACM0, "
              "got \"256\"");
    EXPECT_EQ(portRefusal({"0", true}),
              "cmd-busmate: --port= (in port.ini) must be a COM number from 1 to 255 or a device path such as "
              "/dev/ttyACM0, got \"0\"");
}

}  // namespace
