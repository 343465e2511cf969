/*
 * Checks the environment lookups against variables set for a single case and against values
 * obtained separately: the host name, the clock and a folder named by the build. ScopedVariable
 * changes the environment of the whole process and restores it on leaving its scope, so no case
 * sees another's values. Tests that share these variables must therefore not run on parallel
 * threads.
 */
#include "platform/Environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vardex::platform {
namespace {

// Sets or unsets one variable for the test's lifetime and puts the old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied into old_ before apply, because setenv or unsetenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedVariable() { apply(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

struct TemporaryFolderCase {
    const char* name;
    std::optional<std::string> temp;
    std::optional<std::string> tmpdir;
    std::string expected;
};

TEST(Environment, TemporaryFolderPrefersTempThenTmpdirThenTmp) {
    const TemporaryFolderCase cases[] = {
        {"both set", "/t/temp", "/t/tmpdir", "/t/temp"},
        {"only TMPDIR", std::nullopt, "/t/tmpdir", "/t/tmpdir"},
        {"empty TEMP", "", "/t/tmpdir", "/t/tmpdir"},
        {"only TEMP", "/t/temp", std::nullopt, "/t/temp"},
        {"neither", std::nullopt, std::nullopt, "/tmp"},
        {"both empty", "", "", "/tmp"},
        {"trailing slash kept", "/t/temp/", std::nullopt, "/t/temp/"},
    };
    for (const auto& c : cases) {
        // nullopt removes even a variable that the surrounding session has set, so the "neither"
        // case does not depend on the machine.
        ScopedVariable temp("TEMP", c.temp);
        ScopedVariable tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(temporaryFolder(), c.expected) << c.name;
    }
}

std::string hostNameWithSlashesReplaced() {
    // The zero fill and the size - 1 below leave a terminating zero even when a long host name is
    // cut.
    std::array<char, 256> buffer{};
    ::gethostname(buffer.data(), buffer.size() - 1);
    std::string name = buffer.data();
    for (char& ch : name) {
        ch = ch == '/' ? '_' : ch;
    }
    return name;
}

TEST(Environment, ComputerNameComesFromTheVariableWithSlashesReplaced) {
    ScopedVariable name("COMPUTERNAME", "lab/bench/2");
    EXPECT_EQ(computerName(), "lab_bench_2");
}

TEST(Environment, ComputerNameFallsBackToTheHostName) {
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScopedVariable name("COMPUTERNAME", value);
        EXPECT_EQ(computerName(), hostNameWithSlashesReplaced()) << (value ? "empty" : "unset");
    }
}

TEST(Environment, LocalTimeNowIsNow) {
    // The clock is read on both sides of the call, so the result must fall between the two. Both
    // bounds are inclusive because these times count whole seconds.
    std::time_t before = std::time(nullptr);
    std::optional<std::tm> now = localTimeNow();
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(now.has_value());
    std::time_t read = std::mktime(&*now);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST(Environment, ExecutableFolderIsTheFolderOfThisTestProgram) {
    // canonical resolves links and dot segments, so the expected folder is the real path even when
    // the build folder is reached through a link.
    EXPECT_EQ(executableFolder(), std::filesystem::canonical(VARDEX_TEST_BINARY_FOLDER).string());
}

}  // namespace
}  // namespace vardex::platform
