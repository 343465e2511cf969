#include "PortSetting.h"

#include <fstream>

#include "NumberConversion.h"

namespace {

constexpr std::size_t maxIniLine = 79;

std::optional<std::string> firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    char c = 0;
    while (line.size() < maxIniLine && in.get(c) && c != '\n')
        line.push_back(c);
    // A file written on another platform ends its lines in CR LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

}  // namespace

std::optional<std::string> portValue(ArgumentMap& arguments, const std::filesystem::path& portIni)
{
    if (arguments.exist("--port="))
        return arguments.getValue("--port=");
    const auto line = firstLine(portIni);
    if (!line || line->empty())
        return std::nullopt;
    ArgumentMap fromFile(std::vector<std::string>{*line});
    if (!fromFile.exist("--port="))
        return std::nullopt;
    return fromFile.getValue("--port=");
}

PortChoice choosePort(const std::string& value)
{
    if (const auto number = parseNumber(value))
        return static_cast<uint8_t>(*number);
    return value;
}
