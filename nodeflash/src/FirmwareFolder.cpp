/*
 * Lists the firmware folder and judges single files by their header and size. fileVersion and
 * checkImage both open the file through openRegularFile, read at most one header's worth of bytes
 * and let FwFileHeader::parse decide whether the header is whole. They differ in what follows: one
 * returns the version text, the other compares the file's size with what the header announces. No
 * state is kept between calls, so each call sees the folder as it is then.
 */
#include "FirmwareFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "FwFileHeader.h"
#include "PlatformTypes.h"
#include "platform/RegularFile.h"
#include "platform/PathText.h"

namespace nodeflash {
namespace {

// A firmware file opened for reading; a folder, a pipe or a device is refused before it is
// read, so a pipe nobody writes cannot hold the run and a device cannot feed it for ever.
Expected<platform::RegularFile> openRegularFile(const std::string& path) {
    auto opened = platform::RegularFile::open(path);
    if (const auto* problem = std::get_if<platform::FileProblem>(&opened)) {
        switch (problem->kind) {
            case platform::FileProblem::Kind::NotRegular:
                return Error{"it is not a regular file"};
            case platform::FileProblem::Kind::CannotExamine:
                return Error{std::string("the file cannot be examined (") + std::strerror(problem->systemError) + ")"};
            // The remaining kinds are reported as a failed open, with the system's error text.
            default:
                return Error{std::string("the file cannot be opened (") + std::strerror(problem->systemError) + ")"};
        }
    }
    return std::get<platform::RegularFile>(std::move(opened));
}

constexpr const char* kListAdvice = "; check that nodeflash is installed whole and the folder can be read";

std::string byteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The reason why a file of `size` bytes that starts with `header` cannot be loaded; empty when it can.
std::string imageProblem(std::uint64_t size, const std::optional<FwFileHeader>& header) {
    // The order matters: an empty file gets its own message instead of the one about a short
    // header, and the header may be dereferenced only after the check that it exists.
    if (size == 0) {
        return "the file is empty";
    }
    if (!header) {
        return "the file has " + byteCount(size) + ", not even the " + std::to_string(FwFileHeader::kSize) +
               " of a whole header";
    }
    if (header->DataBlobSize == 0) {
        return "its header announces no firmware data (DataBlobSize 0)";
    }
    // The sum is made in 64 bits, because a DataBlobSize of 4294967295 plus 38 would wrap to 37 in
    // 32 bits and let a tiny file pass. With a DataBlobSize of 100 the file needs 138 bytes: 137
    // are refused, while 138 or more are accepted, since extra bytes at the end do no harm to this
    // check.
    const std::uint64_t needed = FwFileHeader::kSize + std::uint64_t{header->DataBlobSize};
    if (size < needed) {
        return "the file has " + byteCount(size) + ", fewer than the " + std::to_string(needed) +
               " its header announces (" + std::to_string(FwFileHeader::kSize) + " of header and " +
               byteCount(header->DataBlobSize) + " of firmware data)";
    }
    return "";
}

}  // namespace

Expected<std::vector<std::string>> FirmwareFolder::list() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(platform::pathOf(path_), error);
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message() + kListAdvice};
    }
    std::vector<std::string> names;
    // A failed increment also turns the iterator into the end iterator, so the loop can stop
    // without reaching the check inside it. The check after the loop is what tells a broken
    // listing from a complete one.
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        names.push_back(platform::utf8Of(entry->path().filename()));
    }
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message() + kListAdvice};
    }
    // Directory iteration has no specified order; sorting makes the result the same for the same
    // set of names.
    std::sort(names.begin(), names.end());
    return names;
}

Expected<std::string> FirmwareFolder::fileVersion(const std::string& name) const {
    const std::string path = platform::utf8Of(platform::pathOf(path_) / platform::pathOf(name));
    auto file = openRegularFile(path);
    if (!file) {
        return Error{"cannot use the firmware file " + path + ": " + file.error().message +
                     "; make it a readable file or remove it"};
    }
    std::uint8_t bytes[FwFileHeader::kSize];
    const std::size_t count = file->readUpTo(bytes, sizeof bytes);
    // The span covers only the bytes really read. The rest of the array is uninitialised, and a
    // short file must make parse return nothing.
    const auto header = FwFileHeader::parse(std::span<const std::uint8_t>(bytes, count));
    if (!header) {
        return Error{"the firmware file " + path + " is shorter than its header (" + std::to_string(count) + " of " +
                     std::to_string(FwFileHeader::kSize) + " bytes); replace it with a complete file or remove it"};
    }
    return header->versionText();
}

Expected<void> FirmwareFolder::checkImage(const std::string& name) const {
    const std::string path = platform::utf8Of(platform::pathOf(path_) / platform::pathOf(name));
    auto file = openRegularFile(path);
    // The bare reason is returned, without the path that fileVersion puts into its messages.
    if (!file) {
        return file.error();
    }
    std::uint8_t bytes[FwFileHeader::kSize];
    const std::size_t count = file->readUpTo(bytes, sizeof bytes);
    const auto header = FwFileHeader::parse(std::span<const std::uint8_t>(bytes, count));
    if (std::string problem = imageProblem(file->size(), header); !problem.empty()) {
        return Error{std::move(problem)};
    }
    return {};
}

// The size test comes first, so that the index of the underscore is within the name. The
// underscore keeps keys apart that begin alike: key "12" matches "12_a.bin" but not "123_a.bin" or
// "12" alone.
bool belongsToPart(const std::string& fileName, const std::string& partKey) {
    return fileName.size() > partKey.size() && fileName.compare(0, partKey.size(), partKey) == 0 &&
           fileName[partKey.size()] == '_';
}

}  // namespace nodeflash
