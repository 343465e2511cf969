#include "FirmwareFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FwFileHeader.h"
#include "UniqueFd.h"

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

}  // namespace

Expected<std::vector<std::string>> FirmwareFolder::list() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(path_, error);
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message()};
    }
    std::vector<std::string> names;
    for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        names.push_back(entry->path().filename().string());
    }
    if (error) {
        return Error{"cannot list the firmware folder " + path_ + ": " + error.message()};
    }
    std::sort(names.begin(), names.end());
    return names;
}

Expected<std::string> FirmwareFolder::fileVersion(const std::string& name) const {
    const std::string path = (std::filesystem::path(path_) / name).string();
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return Error{"cannot open the firmware file " + path + ": " + std::strerror(errno)};
    }
    std::uint8_t bytes[FwFileHeader::kSize];
    const std::size_t count = readUpTo(file.get(), bytes, sizeof bytes);
    const auto header = FwFileHeader::parse(std::span<const std::uint8_t>(bytes, count));
    if (!header) {
        return Error{"the firmware file " + path + " is shorter than its header (" + std::to_string(count) + " of " +
                     std::to_string(FwFileHeader::kSize) + " bytes)"};
    }
    return header->versionText();
}

bool belongsToPart(const std::string& fileName, const std::string& partKey) {
    return fileName.size() > partKey.size() && fileName.compare(0, partKey.size(), partKey) == 0 &&
           fileName[partKey.size()] == '_';
}

}  // namespace nodeflash
