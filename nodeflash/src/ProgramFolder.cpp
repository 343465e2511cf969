#include "ProgramFolder.h"

#include <system_error>

namespace nodeflash {

Expected<std::filesystem::path> programFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return Error{"cannot find nodeflash's own folder through /proc/self/exe: " + error.message() +
                     "; /proc must be mounted"};
    }
    return program.parent_path();
}

}  // namespace nodeflash
