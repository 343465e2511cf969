#include "FirmwareFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "FwFileHeader.h"
#include "PlatformTypes.h"

namespace nodeflash {
namespace {

// Reads up to `size` bytes; fewer only at the end of the file or on an error.
std::size_t readUpTo(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t count = ::read(fd, buffer + total, size - total);
        if (count > 0) {
            total += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return total;
}

// A firmware file opened for reading; a folder, a pipe or a device is refused before it is
// read, so a pipe nobody writes cannot hold the run and a device cannot feed it for ever.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

Expected<OpenedFile> openRegularFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        return Error{std::string("the file cannot be opened (") + std::strerror(errno) + ")"};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return Error{std::string("the file cannot be examined (") + std::strerror(errno) + ")"};
    }
    if (!S_ISREG(info.st_mode)) {
        return Error{"it is not a regular file"};
    }
    return OpenedFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

constexpr const char* kListAdvice = "; check that nodeflash is installed whole and the folder can be read";

std::string byteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The reason why a file of `size` bytes that starts with `header` cannot be loaded; empty when it can.
std::string imageProblem(std::uint64_t size, const std::optional<FwFileHeader>& header) {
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
    std::filesystem::directory_iterator entries(path_, error);
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message() + kListAdvice};
    }
    std::vector<std::string> names;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        names.push_back(entry->path().filename().string());
    }
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message() + kListAdvice};
    }
    std::sort(names.begin(), names.end());
    return names;
}

Expected<std::string> FirmwareFolder::fileVersion(const std::string& name) const {
    const std::string path = (std::filesystem::path(path_) / name).string();
    auto file = openRegularFile(path);
    if (!file) {
        return Error{"cannot use the firmware file " + path + ": " + file.error().message +
                     "; make it a readable file or remove it"};
    }
    std::uint8_t bytes[FwFileHeader::kSize];
    const std::size_t count = readUpTo(file->fd.get(), bytes, sizeof bytes);
    const auto header = FwFileHeader::parse(std::span<const std::uint8_t>(bytes, count));
    if (!header) {
        return Error{"the firmware file " + path + " is shorter than its header (" + std::to_string(count) + " of " +
                     std::to_string(FwFileHeader::kSize) + " bytes); replace it with a complete file or remove it"};
    }
    return header->versionText();
}

Expected<void> FirmwareFolder::checkImage(const std::string& name) const {
    const std::string path = (std::filesystem::path(path_) / name).string();
    auto file = openRegularFile(path);
    if (!file) {
        return file.error();
    }
    std::uint8_t bytes[FwFileHeader::kSize];
    const std::size_t count = readUpTo(file->fd.get(), bytes, sizeof bytes);
    const auto header = FwFileHeader::parse(std::span<const std::uint8_t>(bytes, count));
    if (std::string problem = imageProblem(file->size, header); !problem.empty()) {
        return Error{std::move(problem)};
    }
    return {};
}

bool belongsToPart(const std::string& fileName, const std::string& partKey) {
    return fileName.size() > partKey.size() && fileName.compare(0, partKey.size(), partKey) == 0 &&
           fileName[partKey.size()] == '_';
}

}  // namespace nodeflash
