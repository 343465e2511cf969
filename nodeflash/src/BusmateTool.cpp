/*
 * Turns each operation on a node or on the bus into one run of the command-line tool and its
 * answer into a typed record. The short operations build an argument list, pass it to
 * runOperation, which returns the tool's text or an error, and let decodeOutput turn that text
 * into the record. The firmware download takes its own path: its output goes to the caller's sink
 * while the tool runs, and only the way the run ended is returned.
 */
#include "BusmateTool.h"

#include "RunFailure.h"
#include "ToolLimits.h"
#include "ToolMessages.h"
#include "platform/PathText.h"

namespace nodeflash {
namespace {

std::string nodeArgument(const std::string& node) { return "-n" + node; }

// The tool ignores single-dash arguments that hold '=', so such a file name goes in the
// long form, which takes everything after the first '='.
std::string updateArgument(const std::string& filePath) {
    // A file "fw.bin" gives "-ufw.bin", while "a=b.bin" gives "--update=a=b.bin".
    if (filePath.find('=') != std::string::npos) {
        return "--update=" + filePath;
    }
    return "-u" + filePath;
}

constexpr const char* kDecodeAdvice =
    "; run vardex again, and if it keeps failing reinstall the updater (nodeflash and cmd-busmate must come "
    "from one installation)";

// Record is deduced from the decoder passed in, so each operation's return type has to match its
// decoder.
template <class Record>
Expected<Record> decodeOutput(Expected<std::string> output, Expected<Record> (*decode)(std::string_view)) {
    // A failed run keeps its own error; the reinstall advice is added only when the tool ran but
    // its text could not be decoded.
    if (!output) {
        return output.error();
    }
    auto record = decode(*output);
    if (!record) {
        return Error{record.error().message + kDecodeAdvice};
    }
    return record;
}

}  // namespace

// The semaphores are cleared before the run's result is looked at, so an early return cannot skip
// it. If both fail, the run's error is the one reported. Port errors are looked for before any
// decoder sees the text, so they are not reported as undecodable output.
Expected<std::string> BusmateTool::runOperation(ToolArguments arguments) {
    arguments.push_back(portSetting_);
    auto output = runner_.run(arguments);
    auto cleared = semaphores_.clear();
    if (!output) {
        return output.error();
    }
    if (!cleared) {
        return cleared.error();
    }
    if (const auto errors = portErrors(output->text); !errors.empty()) {
        return portFailure(errors, output->errors);
    }
    return std::move(output->text);
}

// The tool's own words on standard error (say, that the operator lacks the rights) go along.
Error BusmateTool::portFailure(const std::vector<std::string>& errors, const std::string& toolErrors) const {
    // Two errors "A" and "B" appear as "(A; B)".
    std::string text = "cmd-busmate could not use the port " + port_ + " (";
    for (std::size_t index = 0; index < errors.size(); ++index) {
        text += (index == 0 ? "" : "; ") + errors[index];
    }
    return Error{text + "); check that the manikin is connected and switched on and that -p names its port " +
                 "(a COM number, or a device path such as " + std::string(platform::kSerialPortExample) + ")" +
                 reportedLines(toolErrors)};
}

Expected<Devices> BusmateTool::discoverBootloaders() {
    return decodeOutput(runOperation({"--discover"}), decodeDevices);
}

Expected<Devices> BusmateTool::discoverApplications() {
    return decodeOutput(runOperation({"--discoverapp"}), decodeDevices);
}

Expected<Responses> BusmateTool::getVersion(const std::string& node, const std::string& loadModule) {
    return decodeOutput(runOperation({"-v", nodeArgument(node), "--loadmodule=" + loadModule}), decodeResponses);
}

Expected<MemoryResponses> BusmateTool::readConfigParameter(const std::string& node, int parameter) {
    // Parameter 5 on node 12 becomes "-r5" "-n12".
    return decodeOutput(runOperation({"-r" + std::to_string(parameter), nodeArgument(node)}), decodeMemoryResponses);
}

Expected<EnterResult> BusmateTool::enterBootloader(const std::string& node) {
    return decodeOutput(runOperation({"--enterboot", nodeArgument(node)}), decodeEnterResult);
}

Expected<EnterResult> BusmateTool::enterApplication(const std::string& node) {
    return decodeOutput(runOperation({"--enterapp", nodeArgument(node)}), decodeEnterResult);
}

Expected<InvalidateResult> BusmateTool::invalidateAppAndLib(const std::string& node) {
    return decodeOutput(runOperation({"--invalidate-app-and-lib", nodeArgument(node)}), decodeInvalidateResult);
}

Expected<StreamEnd> BusmateTool::updateNode(const std::string& filePath, const std::string& node,
                                            const std::string& loadModule, const LineSink& sink) {
    // With an error code file_size does not throw but returns the largest uintmax_t on failure, so
    // 0 is passed to downloadRunLimit instead. An unreadable size does not stop the download from
    // being tried.
    std::error_code unreadable;
    const std::uintmax_t imageBytes = std::filesystem::file_size(platform::pathOf(filePath), unreadable);
    auto end =
        runner_.stream({updateArgument(filePath), nodeArgument(node), "--loadmodule=" + loadModule, portSetting_}, sink,
                       downloadRunLimit(unreadable ? 0 : imageBytes));
    auto cleared = semaphores_.clear();
    if (!end) {
        return end.error();
    }
    if (!cleared) {
        return cleared.error();
    }
    return end;
}

}  // namespace nodeflash
