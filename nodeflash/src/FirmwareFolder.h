// The folder of CAN-module firmware files: its names, and the version in each file.
#pragma once

#include <string>
#include <vector>

#include "PlatformTypes.h"

namespace nodeflash {

class FirmwareFolder {
public:
    explicit FirmwareFolder(std::string path) : path_(std::move(path)) {}

    // The names of all entries, sorted by name (byte order).
    Expected<std::vector<std::string>> list() const;

    // The version text of the named file's header; an error when the file cannot be
    // opened or is shorter than its header.
    Expected<std::string> fileVersion(const std::string& name) const;

    // Whether the named file can be loaded into a node: a whole header and at least as
    // many bytes of firmware data as the header's DataBlobSize announces, of which there
    // is some. The error is the reason, for a person.
    Expected<void> checkImage(const std::string& name) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The files that belong to a part: their names begin with its key followed by "_".
bool belongsToPart(const std::string& fileName, const std::string& partKey);

}  // namespace nodeflash
