/*
 * Checks how the platform layer reads its surroundings: the temporary folder, the computer name,
 * the local time and the folder of the running program. Tests that depend on environment variables
 * set them through a scoped guard, so each case starts from a known value and the old one returns
 * when the case ends. The private folder is tried inside a fresh scratch folder, where different
 * occupants are put in turn under the expected name and the whole problem text is compared. The
 * environment belongs to the whole process, so these tests must not share it with other threads
 * that read or change it.
 */
#include "platform/Environment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace platform {
namespace {

// mkdtemp replaces the six X characters in place and makes the folder, so the pattern has to be a
// writable string. A failure gives an empty path.
std::filesystem::path makeScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vardex-environment-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Sets or unsets one variable for the test's lifetime and puts the old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before apply runs, because setenv and unsetenv may invalidate the pointer
            // that getenv returned.
            old_ = old;
        }
        apply(value);
    }
    // An empty optional means the variable did not exist before, so it is unset again rather than
    // set to an empty text.
    ~ScopedVariable() { apply(old_); }
    // A copy would restore the old value a second time, possibly over a newer one.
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

    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

struct TemporaryFolderCase {
    const char* name;
    std::optional<std::string> temp;
    std::optional<std::string> tmpdir;
    std::string expected;
};

TEST(Environment, TemporaryFolderPrefersTempThenTmpdirThenAPrivateFolder) {
    // The folder name ends in the effective user id, for example /tmp/vardex-1000 for user 1000.
    const std::string own = "/tmp/vardex-" + std::to_string(::geteuid());
    const TemporaryFolderCase cases[] = {
        {"both set", "/t/temp", "/t/tmpdir", "/t/temp"},
        {"only TMPDIR", std::nullopt, "/t/tmpdir", "/t/tmpdir"},
        {"empty TEMP", "", "/t/tmpdir", "/t/tmpdir"},
        {"only TEMP", "/t/temp", std::nullopt, "/t/temp"},
        {"neither", std::nullopt, std::nullopt, own},
        {"both empty", "", "", own},
        {"trailing slash kept", "/t/temp/", std::nullopt, "/t/temp/"},
    };
    for (const auto& c : cases) {
        // Both guards end with each loop pass, so no case sees the variables of the one before.
        ScopedVariable temp("TEMP", c.temp);
        ScopedVariable tmpdir("TMPDIR", c.tmpdir);
        const TemporaryFolder folder = temporaryFolder();
        EXPECT_EQ(folder.path, c.expected) << c.name;
        EXPECT_EQ(folder.problem, "") << c.name;
    }
}

// The shared /tmp holds no fixed name another user can take: the private folder is used
// only when it is a real folder of ours closed to everybody else.
TEST(Environment, ThePrivateFolderIsMadeClosedAndAnythingElseThereIsRefused) {
    const std::filesystem::path base = makeScratch();
    const std::string own = (base / ("vardex-" + std::to_string(::geteuid()))).string();
    const TemporaryFolder made = privateFolderIn(base.string());
    EXPECT_EQ(made.path, own);
    EXPECT_EQ(made.problem, "");
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the next check.
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions, which must be open to the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(privateFolderIn(base.string()).problem, "") << "an existing folder of ours is used again";

    const std::string whatToDo = "; remove it, or set TEMP to a folder of your own";
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    EXPECT_EQ(privateFolderIn(base.string()).problem, own + " may be entered by other users (mode 755)" + whatToDo);
    std::filesystem::remove_all(own);

    std::filesystem::create_directory(base / "elsewhere");
    // The link leads to a real folder of ours, so only a check of the link itself can refuse it.
    std::filesystem::create_directory_symlink(base / "elsewhere", own);
    EXPECT_EQ(privateFolderIn(base.string()).problem, own + " is not a folder" + whatToDo);
    std::filesystem::remove(own);

    std::ofstream(own) << "planted";
    EXPECT_EQ(privateFolderIn(base.string()).problem, own + " is not a folder" + whatToDo);
    std::filesystem::remove(own);

    // Giving a folder away takes root. The mode stays 0700 so that the owner is the only reason
    // left to refuse it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(privateFolderIn(base.string()).problem, own + " belongs to another user (uid 65534)" + whatToDo);
    }
    // The path is filled in even though the folder could not be made, and the advice leaves out
    // removal because nothing is there to remove.
    const TemporaryFolder missingBase = privateFolderIn((base / "missing").string());
    EXPECT_EQ(missingBase.problem, "cannot make the private temporary folder " + missingBase.path +
                                       ": No such file or directory; set TEMP to a folder of your own");
    std::filesystem::remove_all(base);
}

std::string hostNameWithSlashesReplaced() {
    // Zero-filled and offered one byte short, so the name ends in a zero even when it is cut.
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
    // The reading is bracketed by two clock readings, so the test holds even if a second passes in
    // between.
    std::time_t before = std::time(nullptr);
    std::optional<std::tm> now = localTimeNow();
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(now.has_value());
    // mktime takes the fields as local time, so fields in UTC would miss the bracket wherever the
    // zone has an offset.
    std::time_t read = std::mktime(&*now);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST(Environment, ExecutableFolderIsTheFolderOfThisTestProgram) {
    EXPECT_EQ(executableFolder(), std::filesystem::canonical(VARDEX_TEST_BINARY_FOLDER).string());
}

}  // namespace
}  // namespace platform
