#include "vardex/app/FirmwareFileCheck.h"

#include <cerrno>
#include <cstring>

#include "dfu/dfuse_file.h"
#include "dfu/image.h"
#include "dfu/mapping.h"
#include "platform/RegularFile.h"

namespace vardex {
namespace {

// The main boards' boot loader and its internal flash (target 0). The boot loader checks
// the image against its own map again before the first erase.
constexpr std::uint16_t kBootLoaderVendor = 0x0483;
constexpr std::uint16_t kBootLoaderProduct = 0xDF11;
constexpr const char* kMainBoardFlash = "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg";

dfu::ResultCode fitsMainBoard(const dfu::DfuseFile& file) {
    const dfu::ResultCode device = dfu::checkFileForDevice(file, kBootLoaderVendor, kBootLoaderProduct);
    if (!dfu::succeeded(device)) return device;
    const dfu::Result<dfu::MappingEntry> flash = dfu::parseMapping(kMainBoardFlash, 0);
    if (!flash.ok()) return flash.code();
    // The upgrade writes target 0, the internal flash; images for other targets are not written.
    for (const dfu::Image& image : file.images) {
        if (image.alternate != 0) continue;
        if (image.size() == 0) return dfu::ResultCode::fileNoData;
        dfu::Image fitted = image;
        return dfu::filterImageForOperation(fitted, *flash, dfu::OperationCode::upgrade, false);
    }
    return dfu::ResultCode::fileNoData;
}

// A file that cannot be opened says why (missing, no right, a name longer than the system
// allows) instead of guessing.
std::string problemMeaning(const std::string& path, dfu::ResultCode problem) {
    if (problem == dfu::ResultCode::fileNotFound) {
        auto opened = platform::RegularFile::open(path);
        if (const auto* failure = std::get_if<platform::FileProblem>(&opened);
            failure != nullptr && failure->kind == platform::FileProblem::Kind::CannotOpen) {
            return std::string("the firmware file cannot be opened: ") + std::strerror(failure->systemError);
        }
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
    const dfu::Result<dfu::DfuseFile> file = dfu::readDfuseFile(path);
    const dfu::ResultCode problem = file.ok() ? fitsMainBoard(*file) : file.code();
    if (dfu::succeeded(problem)) return std::nullopt;
    return "The firmware file \"" + path + "\" cannot be used (" + problemMeaning(path, problem) +
           "); the manikin was not touched. Check the file named in the settings file.";
}

}  // namespace vardex
