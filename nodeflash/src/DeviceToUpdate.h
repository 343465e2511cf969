// One firmware file chosen for one part of one node.
#pragma once

#include <string>

namespace nodeflash {

struct DeviceToUpdate {
    std::string nodeID;
    std::string appID;              // file-name key: application id, or library id + "_canlib"
    std::string LoadModule;         // "3" (CAN library) or "2" (application)
    std::string versionString;      // what the node reports; empty when it reported none
    std::string versionStringFile;  // what the file holds
    std::string fileName;           // inside the firmware folder

    bool operator==(const DeviceToUpdate&) const = default;
};

}  // namespace nodeflash
