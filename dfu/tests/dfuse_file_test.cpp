/*
 * Checks the DfuSe file writer and reader against three references: bytes laid out by hand, each
 * other, and the external dfu-suffix program. The small one-element file serves where exact
 * offsets matter, the larger one where the variety of contents does. Damage tests change a byte
 * and then make the CRC right again, so that the structure checks have to refuse the file and not
 * the checksum. The last tests cover what the path itself may name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dfu/crc32.h"
#include "dfu/dfuse_file.h"
#include "dfu/testing/scratch_folder.h"
#include "platform/RunChild.h"

namespace dfu {
namespace {

// Least significant byte first, as the format wants: 297 is 0x129 and becomes 29 01 00 00.
void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The vendor and product are left at their defaults, which the suffix in oneElementBytes spells
// out as 0x0483 and 0xDF11.
DfuseFile oneElementFile() {
    DfuseFile file;
    file.deviceRelease = 0x2200;
    file.images.push_back({0, "Internal Flash", {{0x08000000, {0xDE, 0xAD, 0xBE, 0xEF}}}, {}, 0});
    return file;
}

// The same file assembled field by field; its CRC was computed with an independent tool.
std::vector<uint8_t> oneElementBytes() {
    std::vector<uint8_t> bytes{'D', 'f', 'u', 'S', 'e', 1};
    // The size of everything before the 16-byte suffix: 11 bytes of file prefix, 274 of target
    // prefix, 8 of element header and 4 of data.
    appendLe32(bytes, 297);
    bytes.push_back(1);
    bytes.insert(bytes.end(), {'T', 'a', 'r', 'g', 'e', 't', 0});
    appendLe32(bytes, 1);
    const std::string name = "Internal Flash";
    bytes.insert(bytes.end(), name.begin(), name.end());
    // The name field has a fixed width of 255 bytes, so the fields after it stay at the same
    // offsets whatever the name.
    bytes.insert(bytes.end(), 255 - name.size(), 0);
    // The size of the target's elements without its prefix: 4 bytes of address, 4 of length and 4
    // of data.
    appendLe32(bytes, 12);
    appendLe32(bytes, 1);
    appendLe32(bytes, 0x08000000);
    appendLe32(bytes, 4);
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    // The suffix holds its fields in reverse order: release, product, vendor and DFU version, low
    // byte first, then the signature backwards and the suffix length. The CRC comes last and
    // covers all that precedes it.
    bytes.insert(bytes.end(), {0x00, 0x22, 0x11, 0xDF, 0x83, 0x04, 0x1A, 0x01, 'U', 'F', 'D', 16});
    appendLe32(bytes, 0xA297A5F0);
    return bytes;
}

// Collects edge cases for the round trip: an element that starts 10 bytes before 0x08004000 and
// ends 2 bytes after it, a target with an empty name, and one whose name fills all 255 bytes and
// which has no elements.
DfuseFile twoTargetFile() {
    DfuseFile file;
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    file.images.push_back({0,
                           "Internal Flash  ",
                           {{0x08000000, big}, {0x08004000 - 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
                           {},
                           0});
    file.images.push_back({1, "", {{0x1FFFC000, {0xAA, 0x55}}}, {}, 0});
    file.images.push_back({2, std::string(255, 'N'), {}, {}, 0});
    return file;
}

class TempFile {
public:
    // Sets up the folder alone; the file exists once a test writes to path().
    TempFile() : folder_("dfuse-test") {}
    std::string path() const { return (folder_ / "firmware.dfu").string(); }

private:
    testing::ScratchFolder folder_;
};

// The independent tool's verdict on a file: its exit status, or -1 when it did not end
// by itself. Started from an argument vector, with its chatter sent to /dev/null.
int runSuffixCheck(const std::string& path) {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The limits keep a tool that hangs from holding up the tests: it gets 30 seconds to run and 5
    // more to end after being told to.
    const platform::ChildOutcome outcome =
        platform::runChild({.program = DFU_SUFFIX_PROGRAM, .arguments = {"--check", path}, .outputFd = quiet},
                           {.runLimit = std::chrono::seconds(30), .termGrace = std::chrono::seconds(5)});
    if (quiet >= 0) ::close(quiet);
    // A tool that is not installed must fail here by name. Its -1 would otherwise pass for a
    // refusal in the test that expects a non-zero result.
    EXPECT_NE(outcome.kind, platform::ChildOutcome::Kind::NotStarted)
        << DFU_SUFFIX_PROGRAM << ": " << outcome.error << " (dfu-suffix comes with the package dfu-util)";
    return outcome.kind == platform::ChildOutcome::Kind::Exited ? outcome.exitCode : -1;
}

// Comparing with bytes laid out by hand catches a mistake that writer and reader share, which a
// round trip would not show.
TEST(DfuseFile, EncodesFieldByField) { EXPECT_EQ(encodeDfuseFile(oneElementFile()), oneElementBytes()); }

TEST(DfuseFile, ReadsBackWhatItWrote) {
    const DfuseFile written = twoTargetFile();
    const Result<DfuseFile> read = parseDfuseFile(encodeDfuseFile(written));
    ASSERT_TRUE(read.ok()) << std::hex << codeValue(read.code());
    EXPECT_EQ(read->images, written.images);
    EXPECT_EQ(read->vendorId, 0x0483);
    EXPECT_EQ(read->productId, 0xDF11);
}

TEST(DfuseFile, IndependentReaderAcceptsOurFilesAndRefusesDamage) {
    TempFile file;
    ASSERT_EQ(writeDfuseFile(file.path(), twoTargetFile()), ResultCode::success);
    EXPECT_EQ(runSuffixCheck(file.path()), 0);
    {
        // Opening for reading as well keeps the existing contents; for writing alone the file
        // would be emptied. The block ends before the check so that the stream is closed and the
        // byte is on file.
        std::fstream stream(file.path(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 400 is byte 107 of the first element's data, which begins at 293. It held 0xED,
        // so the new value is a real change, and the CRC is what gives it away.
        stream.seekp(400);
        stream.put('\x5A');
    }
    EXPECT_NE(runSuffixCheck(file.path()), 0);
    EXPECT_EQ(readDfuseFile(file.path()).code(), ResultCode::fileBadCrc);
}

TEST(DfuseFile, RefusesEveryShortenedFile) {
    const std::vector<uint8_t> whole = encodeDfuseFile(twoTargetFile());
    // Starts with the empty file and stops one byte short of the whole, which is the one length
    // that must parse.
    for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(parseDfuseFile(std::span(whole).first(length)).ok()) << length;
    }
}

// Damage inside the body with the CRC made right again: the structure checks must hold.
std::vector<uint8_t> withFixedCrc(std::vector<uint8_t> bytes) {
    // Drops the old CRC first, because the new one is computed over the bytes before it.
    bytes.resize(bytes.size() - 4);
    appendLe32(bytes, suffixCrc(bytes));
    return bytes;
}

TEST(DfuseFile, RefusesDamagedStructure) {
    struct Damage {
        const char* what;
        // Counted in the 313 bytes of oneElementBytes: the target prefix starts at 11, the element
        // at 11 + 274, and the suffix fields are counted back from the end. Changing the layout
        // there moves these offsets.
        size_t offset;
        uint8_t value;
        ResultCode expected;
    };
    const std::vector<Damage> cases = {
        {"prefix signature", 0, 'X', ResultCode::fileBadPrefix},
        {"prefix version", 5, 2, ResultCode::fileBadPrefix},
        {"image size", 6, 0, ResultCode::fileBadPrefix},
        {"target count too high", 10, 2, ResultCode::fileTruncated},
        {"target signature", 11, 't', ResultCode::fileBadTarget},
        {"target size", 11 + 266, 13, ResultCode::fileTruncated},
        {"element count", 11 + 270, 2, ResultCode::fileTruncated},
        {"element size", 11 + 274 + 4, 5, ResultCode::fileTruncated},
        {"suffix signature", 313 - 8, 'X', ResultCode::fileBadSuffix},
        {"suffix length", 313 - 5, 17, ResultCode::fileBadSuffix},
        {"dfu version", 313 - 10, 0x00, ResultCode::fileBadSuffix},
    };
    for (const Damage& damage : cases) {
        std::vector<uint8_t> bytes = oneElementBytes();
        // One byte is enough to break a larger field: a 0 at offset 6 turns the image size 297
        // into 256, which no longer fits the file.
        bytes[damage.offset] = damage.value;
        EXPECT_EQ(parseDfuseFile(withFixedCrc(bytes)).code(), damage.expected) << damage.what;
    }
    std::vector<uint8_t> badCrc = oneElementBytes();
    // Changes the stored CRC alone, with the body intact.
    badCrc.back() ^= 1;
    EXPECT_EQ(parseDfuseFile(badCrc).code(), ResultCode::fileBadCrc);
    EXPECT_EQ(readDfuseFile("/nonexistent/file.dfu").code(), ResultCode::fileNotFound);
}

// A pipe nobody writes would hold the open for ever and a device would feed the read for
// ever: only regular files are read.
TEST(DfuseFile, ReadsOnlyRegularFiles) {
    const testing::ScratchFolder folder("dfuse-test");
    // Without the pipe the first path below would be a missing file, which is a different error.
    ASSERT_EQ(::mkfifo((folder / "pipe.dfu").c_str(), 0600), 0);
    for (const std::string& path : {(folder / "pipe.dfu").string(), std::string("/dev/zero"), folder.string()}) {
        EXPECT_EQ(readDfuseFile(path).code(), ResultCode::fileReadFailed) << path;
    }
}

}  // namespace
}  // namespace dfu
