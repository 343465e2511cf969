#include "platform/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ScratchFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;

// What reading each kind of path gives: the bytes, or the problem, without ever blocking
// (the pipe has no writer: an open or a read that waited for one would hang the test).
TEST(RegularFile, OnlyARegularFileIsRead) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.made());
    testing::writeWhole(scratch.file("image.bin"), std::string("\x01\x00\x02", 3));
    std::filesystem::create_directory(scratch.file("folder"));
    ASSERT_EQ(::mkfifo(scratch.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(scratch.file("image.bin"), scratch.file("link"));

    struct Case {
        const char* name;
        std::uint64_t limit;
        std::variant<std::vector<std::uint8_t>, FileProblem::Kind> expected;
    };
    const std::vector<std::uint8_t> image{1, 0, 2};
    const Case cases[] = {
        {"image.bin", 3, image},
        {"link", 3, image},  // a link to a regular file is that file
        {"image.bin", 2, FileProblem::Kind::TooLarge},
        {"folder", 100, FileProblem::Kind::NotRegular},
        {"pipe", 100, FileProblem::Kind::NotRegular},
        {"missing", 100, FileProblem::Kind::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.limit));
        auto opened = RegularFile::open(scratch.file(c.name));
        std::variant<std::vector<std::uint8_t>, FileProblem::Kind> got;
        if (auto* problem = std::get_if<FileProblem>(&opened)) {
            got = problem->kind;
        } else {
            auto bytes = std::get<RegularFile>(opened).readAll(c.limit);
            if (auto* readProblem = std::get_if<FileProblem>(&bytes)) {
                got = readProblem->kind;
            } else {
                got = std::get<std::vector<std::uint8_t>>(bytes);
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace platform
