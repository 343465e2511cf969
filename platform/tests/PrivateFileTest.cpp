/*
 * Checks the files a process makes for itself: creating them closed to others, reading them back
 * as lines, and removing them only while they are still its own. Most tests make a scratch folder,
 * put something at the path or create the file there, and then look at both the result and what is
 * left on disk. Creation gives either the file or an error text, while reading gives no value when
 * the file at the path is gone or is not the one that was created. The last tests check the trial
 * write that tells whether a folder can take files at all.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace platform {
namespace {

using testing::readWhole;
using testing::ScratchFolder;
using testing::writeWhole;
using Lines = std::vector<std::string>;

// A failed ASSERT returns only from this helper, so the calling test goes on with the failure
// recorded.
void writeAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// On an error the text is recorded first; std::get then throws because no file is held, which ends
// the test.
PrivateFile mustCreate(const std::string& path) {
    auto made = PrivateFile::create(path);
    if (auto* error = std::get_if<std::string>(&made)) {
        ADD_FAILURE() << *error;
    }
    return std::get<PrivateFile>(std::move(made));
}

struct RoundTripCase {
    const char* name;
    std::string content;
    std::size_t maxBytes;
    Lines lines;
};

TEST(PrivateFile, ReadsBackWhatWasWrittenLineByLine) {
    const std::size_t kDefault = std::size_t{16} << 20;
    // The cap counts newlines too: "abc\ndef" is 7 bytes and passes a cap of 7 uncut. With a cap
    // of 6, "abc\ndefghi\n" keeps "abc" and "de", and the notice follows as a line of its own.
    const RoundTripCase cases[] = {
        {"empty", "", kDefault, {}},
        {"final newline adds no line", "a\nb\n", kDefault, {"a", "b"}},
        {"no final newline", "a\nb", kDefault, {"a", "b"}},
        {"empty lines and carriage returns kept", "a\r\n\n\nb\r\n", kDefault, {"a\r", "", "", "b\r"}},
        {"exactly at the cap", "abc\ndef", 7, {"abc", "def"}},
        {"cut inside a line", "abc\ndefghi\n", 6, {"abc", "de", "[output cut after 6 bytes]"}},
        {"cut at a line end", "abc\ndef\n", 4, {"abc", "[output cut after 4 bytes]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        PrivateFile file = mustCreate(scratch.file("log"));
        writeAll(file.fd(), c.content);
        // Compared as an optional, so a refused read is not mistaken for a file with no lines.
        EXPECT_EQ(file.readLines(c.maxBytes), std::optional<Lines>(c.lines));
    }
}

TEST(PrivateFile, IsANewPrivateCloseOnExecFile) {
    ScratchFolder scratch;
    PrivateFile file = mustCreate(scratch.file("log"));
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Reading and writing for the owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
    // Reading must still work after this, so readLines cannot depend on the descriptor that was
    // used for writing.
    file.closeForWriting();
    EXPECT_EQ(file.fd(), -1);
    EXPECT_EQ(file.readLines(), std::optional<Lines>(Lines{}));
}

TEST(PrivateFile, AnEarlierFileOfOursIsReplaced) {
    ScratchFolder scratch;
    writeWhole(scratch.file("log"), "stale\n");
    PrivateFile file = mustCreate(scratch.file("log"));
    EXPECT_EQ(file.readLines(), std::optional<Lines>(Lines{}));
}

TEST(PrivateFile, MovingKeepsTheDescriptorOpen) {
    ScratchFolder scratch;
    // The target already holds a file of its own, so the move below has to replace a live
    // descriptor.
    PrivateFile target = mustCreate(scratch.file("first"));
    {
        // The inner block destroys the moved-from object before the write. If it still owned the
        // descriptor, closing it there would make the write fail.
        PrivateFile moved = mustCreate(scratch.file("second"));
        target = std::move(moved);
    }
    writeAll(target.fd(), "x\n");
    EXPECT_EQ(target.path(), scratch.file("second"));
    EXPECT_EQ(target.readLines(), std::optional<Lines>(Lines{"x"}));
}

// Something other than a file of ours at the path; it must survive the attempt unchanged.
enum class Occupant { LinkToFile, DanglingLink, Folder, Fifo };

struct RefusalCase {
    const char* name;
    Occupant occupant;
    std::string errorMentions;
};

TEST(PrivateFile, RefusesAnythingButARegularFileOfOurs) {
    const RefusalCase cases[] = {
        {"link to a file", Occupant::LinkToFile, "symbolic link"},
        {"dangling link", Occupant::DanglingLink, "symbolic link"},
        {"folder", Occupant::Folder, "not a regular file"},
        {"fifo", Occupant::Fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string path = scratch.file("log");
        const std::string target = scratch.file("target");
        switch (c.occupant) {
            case Occupant::LinkToFile:
                writeWhole(target, "precious\n");
                std::filesystem::create_symlink(target, path);
                break;
            case Occupant::DanglingLink:
                std::filesystem::create_symlink(target, path);
                break;
            case Occupant::Folder:
                std::filesystem::create_directory(path);
                break;
            case Occupant::Fifo:
                // A pipe with no reader makes a plain open for writing wait, so a create that
                // opened it that way would hang here.
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
        }
        // symlink_status looks at the link itself, so the comparison after the attempt notices a
        // link that was replaced by a file.
        auto status = std::filesystem::symlink_status(path).type();

        auto made = PrivateFile::create(path);

        ASSERT_TRUE(std::holds_alternative<std::string>(made));
        const std::string& error = std::get<std::string>(made);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
        // The message has to name the variable with which the user can choose another folder.
        EXPECT_NE(error.find("TEMP"), std::string::npos) << error;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), status);
        if (c.occupant == Occupant::LinkToFile) {
            EXPECT_EQ(readWhole(target), "precious\n");
        } else {
            // Matters most for the dangling link: opening through it with creation allowed would
            // have made the target.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST(PrivateFile, AFileOfAnotherOwnerIsLeftAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    ScratchFolder scratch;
    const std::string path = scratch.file("log");
    writeWhole(path, "theirs\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);

    auto made = PrivateFile::create(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(made));
    EXPECT_NE(std::get<std::string>(made).find("another user"), std::string::npos);
    // Root could delete this file, so the refusal has to come from comparing owners and not from
    // missing permission.
    EXPECT_FALSE(removeOwnFile(path));
    EXPECT_EQ(readWhole(path), "theirs\n");
}

TEST(PrivateFile, AReplacedFileIsNeitherReadNorRemoved) {
    ScratchFolder scratch;
    PrivateFile file = mustCreate(scratch.file("log"));
    writeAll(file.fd(), "ours\n");
    // The descriptor is still open and keeps the unlinked file alive, so the new file under the
    // same name cannot get the same inode number.
    ASSERT_EQ(::unlink(file.path().c_str()), 0);
    writeWhole(file.path(), "impostor\n");

    // No value at all, unlike the empty list that an empty file gives.
    EXPECT_EQ(file.readLines(), std::nullopt);
    EXPECT_FALSE(file.remove());
    EXPECT_EQ(readWhole(file.path()), "impostor\n");
}

TEST(PrivateFile, RemoveDeletesOurFileAndAcceptsItsAbsence) {
    ScratchFolder scratch;
    PrivateFile file = mustCreate(scratch.file("log"));
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    EXPECT_EQ(file.readLines(), std::nullopt);
    // The file is already gone, which counts as success, so remove may be called twice.
    EXPECT_TRUE(file.remove());
}

TEST(PrivateFile, RemoveOwnFileRemovesOnlyARegularFileOfOurs) {
    ScratchFolder scratch;
    const std::string file = scratch.file("file");
    const std::string link = scratch.file("link");
    const std::string folder = scratch.file("folder");
    writeWhole(file, "x");
    std::filesystem::create_symlink(file, link);
    std::filesystem::create_directory(folder);

    // The link leads to a regular file of ours, so the answer must depend on the link and not on
    // its target.
    EXPECT_FALSE(removeOwnFile(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(removeOwnFile(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(removeOwnFile(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(removeOwnFile(file));
}

// The log file never replaces an earlier one: the caller learns the name is taken.
TEST(PrivateFile, CreateNewLeavesAnExistingFileAlone) {
    ScratchFolder scratch;
    const std::string path = scratch.file("report.log");
    writeWhole(path, "earlier report\n");
    bool nameTaken = false;
    auto refused = PrivateFile::createNew(path, nameTaken);
    EXPECT_TRUE(nameTaken);
    EXPECT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(readWhole(path), "earlier report\n");

    // nameTaken is still true from the refusal above, so this also shows that createNew resets it.
    auto made = PrivateFile::createNew(scratch.file("fresh.log"), nameTaken);
    EXPECT_FALSE(nameTaken);
    ASSERT_TRUE(std::holds_alternative<PrivateFile>(made));
    // Creation fails here for another reason, and nameTaken must stay false so that a caller does
    // not go looking for another name.
    auto missingFolder = PrivateFile::createNew(scratch.file("missing/report.log"), nameTaken);
    EXPECT_FALSE(nameTaken);
    EXPECT_TRUE(std::holds_alternative<std::string>(missingFolder));
}

TEST(FolderWriteProblem, NamesTheFolderAndWhyNothingCanBeWrittenThere) {
    ScratchFolder scratch;
    // An empty text means that the folder can be written.
    EXPECT_EQ(folderWriteProblem(scratch.path()), "");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "the trial file is removed";

    const std::string whatToDo = "; set TEMP to a folder of your own that has room";
    const std::string missing = scratch.file("missing");
    const std::string file = scratch.file("file");
    writeWhole(file, "x");
    struct Case {
        std::string folder;
        std::string problem;
    };
    const std::vector<Case> cases{
        {missing,
         "files cannot be written in the temporary folder " + missing + ": No such file or directory" + whatToDo},
        {file, "files cannot be written in the temporary folder " + file + ": it is not a folder" + whatToDo},
        // Not writable even for root.
        {"/proc", "files cannot be written in the temporary folder /proc: No such file or directory" + whatToDo},
    };
    for (const Case& c : cases) EXPECT_EQ(folderWriteProblem(c.folder), c.problem) << c.folder;
}

// A file system with no room left: the file size limit stops the trial write the same way.
TEST(FolderWriteProblem, AFolderWithNoRoomIsRefused) {
    ScratchFolder scratch;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; when it is ignored, a write past the limit fails with
    // the error "File too large" instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Only the soft limit is lowered, because a process without privileges can raise it again up
    // to the hard limit but could not restore a lowered hard one. The trial write must go beyond
    // these 4096 bytes for the test to work.
    tight.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const std::string problem = folderWriteProblem(scratch.path());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    // Checked only after the old limit and handler are back, so that a failure report is not
    // written under the tight limit.
    EXPECT_EQ(problem, "files cannot be written in the temporary folder " + scratch.path() +
                           ": File too large; set TEMP to a folder of your own that has room");
    // The trial file must go even when writing it failed halfway.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace platform
