#include "NodeUpdater.h"

#include <cstdio>

#include "ToolRecords.h"

namespace nodeflash {
namespace {

constexpr const char* kBackspaces = "\b\b\b\b\b";
constexpr int kComplete = 100;

}  // namespace

std::string informationLine(const DeviceToUpdate& device) {
    std::string line = "Node=" + device.nodeID + "\tAppId=" + device.appID + "\tVer=" + device.versionString;
    if (device.versionString != device.versionStringFile) {
        line += "\tExpect=" + device.versionStringFile;
    }
    return line + "\n";
}

bool infoDevice(const DeviceToUpdate& device, Console& console) {
    if (device.fileName.empty()) {
        return false;
    }
    console.out(informationLine(device));
    return true;
}

std::string progressText(int percent) {
    char number[16];
    std::snprintf(number, sizeof number, "%3d %%", percent);
    return kBackspaces + std::string(number);
}

Expected<bool> NodeUpdater::enterBoot(const DeviceToUpdate& device) {
    auto result = tool_.enterBootloader(device.nodeID);
    if (!result) {
        return result.error();
    }
    return result->request == "boot";
}

Expected<bool> NodeUpdater::invalidateAppAndLib(const DeviceToUpdate& device) {
    auto result = tool_.invalidateAppAndLib(device.nodeID);
    if (!result) {
        return result.error();
    }
    return result->value == "success";
}

Expected<bool> NodeUpdater::enterApp(const DeviceToUpdate& device) {
    auto result = tool_.enterApplication(device.nodeID);
    if (!result) {
        return result.error();
    }
    return result->request == "application";
}

Expected<bool> NodeUpdater::updateDevice(const DeviceToUpdate& device) {
    if (device.fileName.empty()) {
        return false;
    }
    auto inBoot = enterBoot(device);
    if (!inBoot || !*inBoot) {
        return inBoot;
    }
    if (device.LoadModule == "3") {
        // The library is replaced underneath the application, so both are invalidated;
        // a refusal does not stop the download.
        auto invalidated = invalidateAppAndLib(device);
        if (!invalidated) {
            return invalidated.error();
        }
    }
    console_.out("Updating node " + device.nodeID + " (Ver. " + device.versionString + ") with " + device.fileName +
                 " (Ver. " + device.versionStringFile + ")...     ");
    // Written by the reader task only; read here after the reader has finished.
    bool complete = false;
    auto end = tool_.updateNode(firmwareFolder_ + device.fileName, device.nodeID, device.LoadModule,
                                [this, &complete](const std::string& line) {
                                    const int percent = decodeProgress(line);
                                    console_.out(progressText(percent));
                                    if (percent == kComplete) {
                                        complete = true;
                                    }
                                });
    if (!end) {
        return end.error();
    }
    console_.out(std::string(kBackspaces) + (complete ? "Success!\n" : "Failed to update!\n"));
    if (!end->startProblem.empty()) {
        console_.err(end->startProblem + "\n");
    }
    return complete;
}

}  // namespace nodeflash
