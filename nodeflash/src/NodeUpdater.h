// Loads one candidate's firmware file into its node, and returns nodes to their
// applications. Every step is one tool run.
#pragma once

#include <string>

#include "BusmateTool.h"
#include "Console.h"
#include "DeviceToUpdate.h"
#include "Expected.h"

namespace nodeflash {

class NodeUpdater {
public:
    // `firmwareFolder` is the folder path as the tool must see it, ending in '/'.
    NodeUpdater(BusmateTool& tool, Console& console, std::string firmwareFolder)
        : tool_(tool), console_(console), firmwareFolder_(std::move(firmwareFolder)) {}

    // True when the node is in its boot loader.
    Expected<bool> enterBoot(const DeviceToUpdate& device);
    // True when the node answered "success".
    Expected<bool> invalidateAppAndLib(const DeviceToUpdate& device);
    // True when the file was loaded: the tool reported progress 100.
    Expected<bool> updateDevice(const DeviceToUpdate& device);
    // True when the node runs its application.
    Expected<bool> enterApp(const DeviceToUpdate& device);

private:
    BusmateTool& tool_;
    Console& console_;
    std::string firmwareFolder_;
};

// "Node=..\tAppId=..\tVer=..[\tExpect=..]\n", the Expect part when the versions differ.
std::string informationLine(const DeviceToUpdate& device);

// Prints the information line when the candidate has a file; returns whether it printed.
bool infoDevice(const DeviceToUpdate& device, Console& console);

// Five backspaces, then the percentage right-aligned in three places, a blank and '%'.
std::string progressText(int percent);

}  // namespace nodeflash
