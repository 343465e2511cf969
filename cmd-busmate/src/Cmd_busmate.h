// One CAN configuration operation per call: runs it through the library, waits for it and
// returns the result document.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "ResultDocument.h"
#include "busmate/Busmate.h"

class Cmd_busmate {
public:
    // Download progress goes to `progress`; failures without a document to `errors`.
    explicit Cmd_busmate(std::ostream& progress, std::ostream& errors = std::cerr);

    void openSerialport(uint8_t port);
    void openSerialport(const std::string& devicePath);

    std::string discover();
    std::string discoverApp();
    std::string checkduplicates();
    std::string enterBoot(uint8_t node);
    std::string enterApp(uint8_t node);
    std::string getVersion(uint8_t node, uint8_t module);
    std::string setParameterValue(uint8_t node, uint8_t parameter, uint8_t length, uint32_t value);
    std::string getParameterValue(uint8_t node, uint8_t parameter);
    std::string getAllParameterValues(uint8_t node);
    std::string deleteParameterValue(uint8_t node, uint8_t parameter);
    std::string getUniqueId(uint8_t node);
    std::string setUniqueId(uint8_t node, uint64_t uniqueId);
    std::string setNodeIdforNodeWithConfigAddress(uint8_t newNodeId, uint32_t extendedId);
    std::string invalidateAppAndLib(uint8_t node);
    std::string updateModule(uint8_t node, uint8_t module, const std::string& fileName);
    std::string lightLED(uint32_t extendedId);
    std::string clearNodeId(uint8_t node);
    std::string clearRange(uint8_t node, uint8_t first, uint8_t last);
    std::string eyeDiagram(uint32_t seconds, uint8_t busLoad);

private:
    NV_CAN::TaskCallback callback();
    // Waits for the queued operation and returns the document.
    std::string finish();

    std::ostream& errors_;
    ResultDocument document_;
    NV_CAN::Busmate busmate_;
};
