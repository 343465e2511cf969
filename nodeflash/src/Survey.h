// The survey of the nodes: which firmware file goes into which part of which node.
#pragma once

#include <string>
#include <vector>

#include "BusmateTool.h"
#include "DeviceToUpdate.h"
#include "FirmwareFolder.h"
#include "PlatformTypes.h"

namespace nodeflash {

class Survey {
public:
    Survey(BusmateTool& tool, const FirmwareFolder& firmware) : tool_(tool), firmware_(firmware) {}

    // The candidates for `nodes`, in order: per node its CAN library files, then its
    // application files. A file is taken when its version is newer than the node's, when
    // `forced`, or when a library file of the same node was taken.
    Expected<std::vector<DeviceToUpdate>> findDevicesToUpdate(const std::vector<std::string>& nodes, bool forced);

    // The files of a part that the version rule left out, in the order they were met,
    // over every call so far; each as the candidate it would have been.
    const std::vector<DeviceToUpdate>& notNewer() const { return notNewer_; }

private:
    Expected<void> surveyPart(const std::string& node, int loadModule, bool forced, bool& libraryTaken,
                              const std::vector<std::string>& fileNames, std::vector<DeviceToUpdate>& candidates);
    Expected<std::string> partKey(const std::string& node, int loadModule);
    Expected<std::string> configValue(const std::string& node, int parameter);

    BusmateTool& tool_;
    const FirmwareFolder& firmware_;
    std::vector<DeviceToUpdate> notNewer_;
};

}  // namespace nodeflash
