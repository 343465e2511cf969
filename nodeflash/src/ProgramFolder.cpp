#include "ProgramFolder.h"

#include "platform/Environment.h"

namespace nodeflash {

Expected<std::filesystem::path> programFolder() {
    const std::string folder = platform::executableFolder();
    if (folder.empty()) {
        return Error{"cannot find nodeflash's own folder through /proc/self/exe; /proc must be mounted"};
    }
    return std::filesystem::path(folder);
}

}  // namespace nodeflash
