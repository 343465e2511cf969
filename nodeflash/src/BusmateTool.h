// The operations of the CAN configuration tool that nodeflash uses, one tool run each.
// Every run gets the port setting as its last argument and is followed by the clearing of
// the semaphore folder, whether it succeeded or not.
#pragma once

#include <string>
#include <vector>

#include "PlatformTypes.h"
#include "SemaphoreFolder.h"
#include "ToolRecords.h"
#include "ToolRunner.h"

namespace nodeflash {

class BusmateTool {
public:
    // `port` is a COM number or a device path.
    BusmateTool(ToolRunner& runner, const SemaphoreFolder& semaphores, const std::string& port)
        : runner_(runner), semaphores_(semaphores), port_(port), portSetting_("--port=" + port) {}

    Expected<Devices> discoverBootloaders();
    Expected<Devices> discoverApplications();
    Expected<Responses> getVersion(const std::string& node, const std::string& loadModule);
    Expected<MemoryResponses> readConfigParameter(const std::string& node, int parameter);
    Expected<EnterResult> enterBootloader(const std::string& node);
    Expected<EnterResult> enterApplication(const std::string& node);
    Expected<InvalidateResult> invalidateAppAndLib(const std::string& node);
    // Streams the download's progress lines to `sink`; see ToolRunner::stream.
    Expected<StreamEnd> updateNode(const std::string& filePath, const std::string& node, const std::string& loadModule,
                                   const LineSink& sink);

private:
    Expected<std::string> runOperation(ToolArguments arguments);
    Error portFailure(const std::vector<std::string>& errors, const std::string& toolErrors) const;

    ToolRunner& runner_;
    const SemaphoreFolder& semaphores_;
    std::string port_;
    std::string portSetting_;
};

}  // namespace nodeflash
