/*
 * Wraps an asynchronous CAN library in blocking calls that each return a text document. An
 * operation method starts its task with a callback that feeds document_, then finish waits and
 * reads the document out. The methods share that one document and one library object. A serial
 * port is chosen through openSerialport, which is separate from the operations and does not wait
 * or produce a document.
 */
#include "Cmd_busmate.h"

#include <ostream>

// The error stream is kept as a reference, so it must outlive this object.
Cmd_busmate::Cmd_busmate(std::ostream& progress, std::ostream& errors) : errors_(errors), document_(progress, errors) {}

void Cmd_busmate::openSerialport(uint8_t port) { busmate_.openSerialport(port); }

void Cmd_busmate::openSerialport(const std::string& devicePath) { busmate_.openSerialport(devicePath); }

// The lambda captures this, not a copy, so the object must stay alive and in place until the
// task's last callback has run. The finish call in each operation holds the caller back for that.
NV_CAN::TaskCallback Cmd_busmate::callback() {
    return [this](uint8_t node, NV_CAN::TaskID task, void* data, NV_CAN::TaskState state) {
        document_.onCallback(node, task, data, state);
    };
}

// The order matters: callbacks are what fill document_, so reading it before the wait could return
// a result that is still incomplete.
std::string Cmd_busmate::finish() {
    busmate_.waitComplete(false);
    return document_.output();
}

std::string Cmd_busmate::discover() {
    busmate_.discoverBootloaders(callback());
    return finish();
}

std::string Cmd_busmate::discoverApp() {
    busmate_.discoverApplications(callback());
    return finish();
}

std::string Cmd_busmate::checkduplicates() {
    busmate_.checkduplicates(callback());
    return finish();
}

std::string Cmd_busmate::enterBoot(uint8_t node) {
    busmate_.enterBootloader(node, callback(), true);
    return finish();
}

std::string Cmd_busmate::enterApp(uint8_t node) {
    busmate_.enterApplication(node, callback(), true);
    return finish();
}

std::string Cmd_busmate::getVersion(uint8_t node, uint8_t module) {
    busmate_.getVersion(node, module, callback());
    return finish();
}

std::string Cmd_busmate::setParameterValue(uint8_t node, uint8_t parameter, uint8_t length, uint32_t value) {
    busmate_.writeConfigParameter(node, parameter, length, value, callback());
    return finish();
}

std::string Cmd_busmate::getParameterValue(uint8_t node, uint8_t parameter) {
    busmate_.readConfigParameter(node, parameter, callback());
    return finish();
}

std::string Cmd_busmate::getAllParameterValues(uint8_t node) {
    busmate_.readallConfigParameters(node, callback());
    return finish();
}

std::string Cmd_busmate::deleteParameterValue(uint8_t node, uint8_t parameter) {
    busmate_.deleteConfigParameter(node, parameter, callback());
    return finish();
}

std::string Cmd_busmate::getUniqueId(uint8_t node) {
    busmate_.getUniqueId(node, callback());
    return finish();
}

std::string Cmd_busmate::setUniqueId(uint8_t node, uint64_t uniqueId) {
    busmate_.setUniqueId(node, uniqueId, callback());
    return finish();
}

std::string Cmd_busmate::setNodeIdforNodeWithConfigAddress(uint8_t newNodeId, uint32_t extendedId) {
    // The library takes the extended id first and the new node id second, the reverse of this
    // method's parameters. Both are integers, so swapping them would still compile.
    busmate_.setNodeId(extendedId, newNodeId, callback());
    return finish();
}

std::string Cmd_busmate::invalidateAppAndLib(uint8_t node) {
    busmate_.invalidateAppAndLib(node, callback());
    return finish();
}

std::string Cmd_busmate::updateModule(uint8_t node, uint8_t module, const std::string& fileName) {
    // A false return means no task was started, so this path skips finish and builds its own small
    // JSON document. The explanation goes to the error stream, while the caller still gets a
    // document to print.
    if (!busmate_.updateNode(node, module, fileName, callback())) {
        errors_ << "cmd-busmate: cannot read the firmware file " << fileName
                << "; check its name and that this user may read it. Nothing was sent to the node." << std::endl;
        return "{ \"error\" : \"failed to open file\" }\n";
    }
    // The download is the only task: once the executor has run it, the last callback
    // (progress, completion or failure) has been delivered.
    return finish();
}

std::string Cmd_busmate::lightLED(uint32_t extendedId) {
    busmate_.lightLED(extendedId, callback());
    return finish();
}

std::string Cmd_busmate::clearNodeId(uint8_t node) {
    busmate_.clearNodeId(node, callback());
    return finish();
}

std::string Cmd_busmate::clearRange(uint8_t node, uint8_t first, uint8_t last) {
    busmate_.clearRange(node, first, last, callback());
    return finish();
}

std::string Cmd_busmate::eyeDiagram(uint32_t seconds, uint8_t busLoad) {
    busmate_.eyeDiagram(seconds, busLoad, callback());
    return finish();
}
