// Files, locks and semaphores on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Environment.h"
#include "platform/LockFile.h"
#include "platform/NamedSemaphore.h"
#include "platform/PrivateFile.h"
#include "platform/RegularFile.h"
#include "platform/SerialPort.h"
#include "platform/WriteAll.h"

namespace {

using namespace std::chrono_literals;

std::string scratch(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's files, and
    // the name part keeps the tests of one program apart.
    return platform::temporaryFolder().path + "\\platform-win-" + std::to_string(::GetCurrentProcessId()) + "-" + name;
}

TEST(FilesWin, APrivateFileIsReadAsTextAndRemovedOnlyWhileItIsOurs) {
    const std::string path = scratch("private");
    auto created = platform::PrivateFile::create(path);
    ASSERT_TRUE(std::holds_alternative<platform::PrivateFile>(created)) << std::get<std::string>(created);
    auto& file = std::get<platform::PrivateFile>(created);
    // CR LF and LF each end a line, a lone CR stays inside its line, and the last line counts
    // without a line end. So these bytes must read back as three lines.
    ASSERT_EQ(platform::writeAll(file.fd(), "one\r\ntwo\rthree\nlast"), 0);
    file.closeForWriting();
    EXPECT_EQ(file.readLines(), (std::vector<std::string>{"one", "two\rthree", "last"}));

    bool nameTaken = false;
    // The file still has this path, so createNew must refuse it and set the flag. The flag starts
    // as false, so true can only come from this call.
    auto second = platform::PrivateFile::createNew(path, nameTaken);
    EXPECT_TRUE(nameTaken);
    EXPECT_TRUE(std::holds_alternative<std::string>(second));

    EXPECT_TRUE(file.remove());
    // Asks the system itself, so a remove that only reports success would fail here.
    EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FilesWin, OnlyRegularFilesAreRead) {
    const std::string path = scratch("regular");
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // it is opened for reading.
    std::ofstream(path, std::ios::binary) << "abc";
    auto opened = platform::RegularFile::open(path);
    ASSERT_TRUE(std::holds_alternative<platform::RegularFile>(opened));
    // The bound of 16 is above the 3 bytes written, so the whole content is expected back.
    auto bytes = std::get<platform::RegularFile>(opened).readAll(16);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    ::DeleteFileA(path.c_str());

    // The folder exists, so the refusal must come from what it is and not from a failed lookup.
    auto folder = platform::RegularFile::open(platform::temporaryFolder().path);
    ASSERT_TRUE(std::holds_alternative<platform::FileProblem>(folder));
    EXPECT_EQ(std::get<platform::FileProblem>(folder).kind, platform::FileProblem::Kind::NotRegular);

    auto missing = platform::RegularFile::open(scratch("missing"));
    ASSERT_TRUE(std::holds_alternative<platform::FileProblem>(missing));
    EXPECT_EQ(std::get<platform::FileProblem>(missing).systemError, ENOENT);
}

// The lock is kept from other holders and given back by a holder that ends without
// releasing it, as the kernel gives back an flock.
TEST(FilesWin, ALockIsHeldElsewhereUntilItsHolderReleasesItOrEnds) {
    const std::string name = scratch("lock") + ".lock";
    auto mine = std::get<platform::LockFile>(platform::LockFile::open(name));
    std::thread([&] {
        auto other = std::get<platform::LockFile>(platform::LockFile::open(name));
        EXPECT_EQ(other.tryLock(), platform::LockFile::Attempt::Taken);
    }).join();  // ends holding it
    EXPECT_EQ(mine.tryLock(), platform::LockFile::Attempt::Taken);
    // The attempt needs its own thread because a mutex belongs to a thread, and its owner may take
    // it again.
    std::thread([&] {
        auto other = std::get<platform::LockFile>(platform::LockFile::open(name));
        EXPECT_EQ(other.tryLock(), platform::LockFile::Attempt::HeldElsewhere);
    }).join();
    mine.unlock();
}

TEST(FilesWin, ANamedSemaphoreIsTakenWithinItsBound) {
    const std::string name = "/vardex-test-" + std::to_string(::GetCurrentProcessId());
    platform::NamedSemaphore first(name);
    platform::NamedSemaphore second(name);
    ASSERT_TRUE(first.isOpen()) << first.problem();
    // Both objects name the same semaphore, so this take leaves nothing for the second one.
    EXPECT_TRUE(first.take(0ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.take(200ms));
    // The bound lies below the 200 ms asked for to leave room for timer rounding. It still fails a
    // take that gives up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    first.release();
    EXPECT_TRUE(second.take(0ms));
}

TEST(SerialPortWin, APortThatIsNotThereOrNotAPortIsToldApart) {
    EXPECT_EQ(platform::comPortPath(7), "\\\\.\\COM7");
    // Relies on the machine having no COM250.
    const platform::SerialPort::OpenResult absent = platform::SerialPort::open("\\\\.\\COM250");
    EXPECT_EQ(absent.error, platform::PortError::Absent);
    // In the system's own words, as FormatMessage gives them (wine's differ from Windows').
    char words[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0,
                     words, sizeof words, nullptr);
    std::string expected(words);
    // System messages end with a full stop and a line end, so "Not found.\r\n" becomes "Not
    // found", the form failureText is expected to give.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r' || expected.back() == '.')) {
        expected.pop_back();
    }
    EXPECT_EQ(platform::failureText(absent.systemError, absent.reason), expected);
    // Two empty texts would also compare equal, so this keeps the check above meaningful.
    EXPECT_FALSE(expected.empty());
    const std::string path = scratch("not-a-port");
    std::ofstream(path) << "x";
    // An ordinary file exists and can be opened, so the answer must differ from that for an absent
    // port.
    EXPECT_EQ(platform::SerialPort::open(path).error, platform::PortError::NotATerminal);
    ::DeleteFileA(path.c_str());
}

TEST(EnvironmentWin, TheProgramKnowsItsNameFolderAndComputer) {
    // The expected name is that of the test program's own executable, so renaming the build target
    // breaks this line.
    EXPECT_EQ(platform::programShortName(), "platform_windows_tests");
    EXPECT_FALSE(platform::executableFolder().empty());
    EXPECT_FALSE(platform::computerName().empty());
    EXPECT_TRUE(platform::temporaryFolder().problem.empty());
}

}  // namespace
