// The folder in which the tool keeps its named semaphores, and the semaphores themselves.
// Clearing it means that a tool run that was killed while holding a semaphore never
// blocks the next run.
#pragma once

#include <string>
#include <vector>

#include "Expected.h"

namespace nodeflash {

class SemaphoreFolder {
public:
    SemaphoreFolder(std::string folder, std::vector<std::string> semaphoreNames)
        : folder_(std::move(folder)), semaphoreNames_(std::move(semaphoreNames)) {}

    // Removes the folder with everything in it, creates it again with any missing parents
    // and unlinks the named semaphores.
    Expected<void> clear() const;

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> semaphoreNames_;
};

}  // namespace nodeflash
