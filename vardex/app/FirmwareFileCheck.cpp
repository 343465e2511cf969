#include "app/FirmwareFileCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dfu/dfuse_file.h"

namespace vardex {
namespace {

// A file that cannot be opened says why (missing, no right, a name longer than the system
// allows) instead of guessing.
std::string problemMeaning(const std::string& path, dfu::ResultCode problem) {
    if (problem == dfu::ResultCode::fileNotFound) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::string("the firmware file cannot be opened: ") + std::strerror(errno);
        ::close(fd);
    }
    return dfu::resultCodeMeaning(problem);
}

}  // namespace

std::optional<std::string> firmwareFileProblem(const std::string& path) {
    if (path.empty()) {
        // No settings file, or one that does not name a file for this model.
        return "No firmware file is named for this manikin's model in the settings file of the working folder "
               "(update.ini; downgrade.ini with --downgrade); the manikin was not touched. Name the file and its "
               "version there: VA= and VAVER= for the legacy adult, VB= and VBVER= for the legacy baby, MkII= and "
               "MkIIVER= for the current generation.";
    }
    dfu::ResultCode problem = dfu::ResultCode::success;
    const dfu::Result<dfu::DfuseFile> file = dfu::readDfuseFile(path);
    if (!file.ok()) {
        problem = file.code();
    } else {
        std::uint64_t bytes = 0;
        for (const dfu::Image& image : file->images) bytes += image.size();
        if (bytes == 0) problem = dfu::ResultCode::fileNoData;
    }
    if (dfu::succeeded(problem)) return std::nullopt;
    return "The firmware file \"" + path + "\" cannot be used (" + problemMeaning(path, problem) +
           "); the manikin was not touched. Check the file named in the settings file.";
}

}  // namespace vardex
