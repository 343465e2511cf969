/*
 * Passes on the platform's answer for the executable's folder, turning an empty one into an error
 * rather than an empty path.
 */
#include "ProgramFolder.h"

#include "platform/Environment.h"
#include "platform/PathText.h"

namespace nodeflash {

Expected<std::filesystem::path> programFolder() {
    const std::string folder = platform::executableFolder();
    if (folder.empty()) {
        return Error{"cannot find nodeflash's own folder through /proc/self/exe; /proc must be mounted"};
    }
    return platform::pathOf(folder);
}

}  // namespace nodeflash
