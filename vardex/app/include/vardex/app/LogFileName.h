#pragma once
// The name of the log file that holds a run's report: "<computer>_Vardex_<dd-mm-yyyy-HH-MM-SS>.log"
// in the temporary folder. A computer name that cannot be part of a file name there (too
// long, a line end, a character Windows refuses) would lose the report; the report is then
// named after a form of it that can, and the note says so.
#include <ctime>
#include <optional>
#include <string>

namespace vardex {

// What a file name may hold: POSIX refuses only '/' and names over 255 bytes; Windows also
// refuses < > : " / \ | ? * and control characters, and whole paths of 260 characters.
enum class FileNameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr FileNameRules kThisSystemsFileNames = FileNameRules::Windows;
#else
inline constexpr FileNameRules kThisSystemsFileNames = FileNameRules::Posix;
#endif

struct LogFileName {
    std::string path;
    // For standard error: why the computer name was not used as it is, what was used and
    // how to mend it; empty when it was used as it is.
    std::string note;
};

LogFileName logFileName(const std::string& temporaryFolder, const std::string& computerName,
                        const std::optional<std::tm>& localTime, FileNameRules rules = kThisSystemsFileNames);

}  // namespace vardex
