// Loads one candidate's firmware file into its node, and returns nodes to their
// applications. Every step is one tool run.
#pragma once

#include <string>

#include "BusmateTool.h"
#include "Console.h"
#include "DeviceToUpdate.h"
#include "FirmwareFolder.h"
#include "PlatformTypes.h"

namespace nodeflash {

class NodeUpdater {
public:
    // The tool is given the files' paths inside `firmware`.
    NodeUpdater(BusmateTool& tool, Console& console, const FirmwareFolder& firmware)
        : tool_(tool), console_(console), firmware_(firmware) {}

    // True when the node is in its boot loader.
    Expected<bool> enterBoot(const DeviceToUpdate& device);
    // True when the node answered "success".
    Expected<bool> invalidateAppAndLib(const DeviceToUpdate& device);
    // True when the file was loaded: the tool reported progress 100. A file that cannot be
    // loaded, or a node that stays out of its boot loader, is not written and the line
    // that says why is printed.
    Expected<bool> updateDevice(const DeviceToUpdate& device);
    // True when the node runs its application.
    Expected<bool> enterApp(const DeviceToUpdate& device);

private:
    Expected<bool> download(const DeviceToUpdate& device);
    void notWritten(const DeviceToUpdate& device, const std::string& reason);

    BusmateTool& tool_;
    Console& console_;
    const FirmwareFolder& firmware_;
};

// "Node=..\tAppId=..\tVer=..[\tExpect=..]\n", the Expect part when the versions differ.
std::string informationLine(const DeviceToUpdate& device);

// Prints the information line when the candidate has a file; returns whether it printed.
bool infoDevice(const DeviceToUpdate& device, Console& console);

// "Not updating node N with FILE: <reason>\n": why a candidate's file was not written.
std::string notUpdatingLine(const DeviceToUpdate& device, const std::string& reason);

// The reason for a file that the version rule left out.
std::string notNewerReason(const DeviceToUpdate& device);
// The error line for a node that did not return to its application after the updates.
std::string notReturnedLine(const DeviceToUpdate& device);

// Five backspaces, then the percentage right-aligned in three places, a blank and '%'.
std::string progressText(int percent);

}  // namespace nodeflash
