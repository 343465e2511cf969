// How this system spells paths and program files, for paths the suite puts together.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kProgramSuffix = ".exe";
// A serial port's device path, as examples in messages give it.
inline constexpr std::string_view kSerialPortExample = "\\\\.\\COM15";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kProgramSuffix = "";
inline constexpr std::string_view kSerialPortExample = "/dev/ttyACM0";
#endif

// `relative`, written with '/', in this system's spelling.
inline std::string nativePath(std::string_view relative) {
    std::string path(relative);
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

// `folder` and `name` joined by the separator.
inline std::string joinPath(const std::string& folder, std::string_view name) {
    return folder + kPathSeparator + nativePath(name);
}

// A path from the suite's UTF-8 text; std::filesystem would read a plain string in the ANSI
// code page on Windows, where characters outside it are lost.
inline std::filesystem::path pathOf(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A path's text in UTF-8.
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// The file of program `name` (".exe" added on Windows).
inline std::string programFile(std::string_view name) { return nativePath(name) + std::string(kProgramSuffix); }

}  // namespace platform
