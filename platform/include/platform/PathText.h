// How this system spells paths and program files, for paths the suite puts together.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kProgramSuffix = ".exe";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kProgramSuffix = "";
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

// The file of program `name` (".exe" added on Windows).
inline std::string programFile(std::string_view name) { return nativePath(name) + std::string(kProgramSuffix); }

}  // namespace platform
