/*
 * Finds the port value, turns it into a COM number or device path, and words the refusal. A line
 * from the file is parsed by ArgumentMap just like a command-line argument, and fromPortIni lets
 * the refusal name the source.
 */
#include "PortSetting.h"

#include <fstream>

#include "NumberConversion.h"
#include "platform/PathText.h"

namespace {

constexpr std::size_t maxIniLine = 79;
constexpr uint64_t firstComNumber = 1;
constexpr uint64_t lastComNumber = 255;

// Reads at most maxIniLine bytes and ignores the rest; portValue treats an empty line like an
// unreadable file.
std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    char c = 0;
    while (line.size() < maxIniLine && in.get(c) && c != '\n') line.push_back(c);
    // A file written on another platform ends its lines in CR LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

std::optional<PortValue> portValue(ArgumentMap& arguments, const std::filesystem::path& portIni) {
    if (arguments.exist("--port=")) return PortValue{arguments.getValue("--port="), false};
    const auto line = firstLine(portIni);
    if (!line || line->empty()) return std::nullopt;
    ArgumentMap fromFile(std::vector<std::string>{*line});
    if (!fromFile.exist("--port=")) return std::nullopt;
    return PortValue{fromFile.getValue("--port="), true};
}

std::optional<PortChoice> choosePort(const std::string& value) {
    // Without this check a number beyond 64 bits would fail parseNumber and pass as a device path.
    if (isNumberTooLarge(value)) return std::nullopt;
    const auto number = parseNumber(value);
    if (!number) return PortChoice(value);
    // Checked before the cast, which would turn 257 into COM 1.
    if (*number < firstComNumber || *number > lastComNumber) return std::nullopt;
    return PortChoice(static_cast<uint8_t>(*number));
}

std::string portRefusal(const PortValue& port) {
    return std::string("cmd-busmate: --port=") + (port.fromPortIni ? " (in port.ini)" : "") +
           " must be a COM number from 1 to 255 or a device path such as " + std::string(platform::kSerialPortExample) +
           ", got \"" + port.value + "\"";
}
