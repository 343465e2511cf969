#include "SemaphoreFolder.h"

#include <semaphore.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace nodeflash {

Expected<void> SemaphoreFolder::clear() const {
    const std::string problem = "cannot clear the semaphore folder " + folder_ + ": ";
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    if (error) {
        return Error{problem + error.message()};
    }
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return Error{problem + error.message()};
    }
    for (const std::string& name : semaphoreNames_) {
        if (::sem_unlink(name.c_str()) != 0 && errno != ENOENT) {
            return Error{problem + "semaphore " + name + ": " + std::strerror(errno)};
        }
    }
    return {};
}

}  // namespace nodeflash
