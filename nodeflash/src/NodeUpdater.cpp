#include "NodeUpdater.h"

#include <cstdio>
#include <vector>

#include "ToolRecords.h"

namespace nodeflash {
namespace {

// As many backspaces as progressText prints characters after them ("100 %" is five), so each
// percentage lands on top of the one before. A change to that format has to change this too.
constexpr const char* kBackspaces = "\b\b\b\b\b";
constexpr int kComplete = 100;
// Together with kMessageLength this bounds what the tool can add to an error line: at most 5
// messages of 200 bytes, so 1000 bytes plus separators.
constexpr std::size_t kMessagesKept = 5;
constexpr std::size_t kMessageLength = 200;

// A line of the download that is not progress: the tool explaining a failure.
bool isToolMessage(const std::string& line) {
    // The word is searched for with its quotes, so a message that merely mentions an update in
    // plain words still counts as a tool message. Blank lines do not.
    return line.find_first_not_of(" \t\r") != std::string::npos && line.find("\"update\"") == std::string::npos;
}

std::string downloadFailure(const DeviceToUpdate& device, const std::vector<std::string>& toolMessages,
                            const std::string& toolProblem) {
    std::string text =
        "node " + device.nodeID + " was not updated with " + device.fileName + ": the download was not completed";
    for (std::size_t index = 0; index < toolMessages.size(); ++index) {
        text += (index == 0 ? " (cmd-busmate printed: " : "; ") + toolMessages[index];
    }
    text += toolMessages.empty() ? "" : ")";
    if (toolProblem.empty()) {
        return text + "; check that the manikin is connected and switched on, then run vardex again";
    }
    return text + "; " + toolProblem;
}

}  // namespace

std::string notUpdatingLine(const DeviceToUpdate& device, const std::string& reason) {
    return "Not updating node " + device.nodeID + " with " + device.fileName + ": " + reason + "\n";
}

std::string notNewerReason(const DeviceToUpdate& device) {
    // Comparing by character puts "1.10" before "1.9", because '1' sorts before '9'; the message
    // says so to explain a result that may surprise the user.
    return "its version \"" + device.versionStringFile + "\" is not newer than the node's \"" + device.versionString +
           "\" (versions compare character by character); use -f to write it anyway";
}

std::string notReturnedLine(const DeviceToUpdate& device) {
    return "Error: node " + device.nodeID +
           " did not confirm its return to its application and may be left in its boot loader; check that the "
           "manikin is connected and switched on, then run vardex again\n";
}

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
    // Room for any int: at most 11 characters, then a blank, '%' and the terminating zero make 14.
    // A 7 becomes "  7 %", padded so that it covers the five places of an earlier figure.
    char number[16];
    std::snprintf(number, sizeof number, "%3d %%", percent);
    return kBackspaces + std::string(number);
}

Expected<bool> NodeUpdater::enterBoot(const DeviceToUpdate& device) {
    auto result = tool_.enterBootloader(device.nodeID);
    if (!result) {
        return result.error();
    }
    // A run that worked but brought another answer is false rather than an error, so the caller
    // can give up on this node and go on with the next.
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
    // Checked before the node is touched: a node left in its boot loader without valid
    // firmware is worse than one that keeps its old firmware.
    if (auto image = firmware_.checkImage(device.fileName); !image) {
        notWritten(device, image.error().message + "; replace it with a complete firmware file");
        return false;
    }
    auto inBoot = enterBoot(device);
    if (!inBoot) {
        return inBoot;
    }
    if (!*inBoot) {
        notWritten(device, "the node did not enter its boot loader; check the node, then run vardex again");
        return false;
    }
    if (device.LoadModule == "3") {
        // The library is replaced underneath the application, so both are invalidated;
        // a refusal does not stop the download.
        auto invalidated = invalidateAppAndLib(device);
        if (!invalidated) {
            return invalidated.error();
        }
    }
    return download(device);
}

Expected<bool> NodeUpdater::download(const DeviceToUpdate& device) {
    // The five blanks at the end are the room that the first percentage backs over; without them
    // it would erase the end of this text.
    console_.out("Updating node " + device.nodeID + " (Ver. " + device.versionString + ") with " + device.fileName +
                 " (Ver. " + device.versionStringFile + ")...     ");
    bool complete = false;
    std::vector<std::string> toolMessages;
    // The callback holds references to the two locals above, so it must not be called once
    // updateNode has returned.
    auto end = tool_.updateNode(firmware_.path() + device.fileName, device.nodeID, device.LoadModule,
                                [this, &complete, &toolMessages](const std::string& line) {
                                    const int percent = decodeProgress(line);
                                    console_.out(progressText(percent));
                                    // Once set, this stays set: lines after the 100 cannot turn a
                                    // finished download back into a failed one.
                                    if (percent == kComplete) {
                                        complete = true;
                                    }
                                    if (isToolMessage(line) && toolMessages.size() < kMessagesKept) {
                                        toolMessages.push_back(line.substr(0, kMessageLength));
                                    }
                                });
    // The line is closed whatever comes next.
    console_.out(std::string(kBackspaces) + (complete ? "Success!\n" : "Failed to update!\n"));
    if (!end) {
        return end.error();
    }
    // The progress line on standard output has only said that the update failed; the reasons
    // gathered on the way go to standard error.
    if (!complete) {
        console_.err("Error: " + downloadFailure(device, toolMessages, end->problem) + "\n");
    }
    return complete;
}

// Standard output carries only the fixed lines; the reason goes beside them.
void NodeUpdater::notWritten(const DeviceToUpdate& device, const std::string& reason) {
    console_.err(notUpdatingLine(device, reason));
}

}  // namespace nodeflash
