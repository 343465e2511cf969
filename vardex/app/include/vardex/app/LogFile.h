#pragma once
// The log file that holds a run's report, in the temporary folder, named after the
// computer and the local time of its creation (LogFileName.h).
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/PrivateFile.h"

namespace vardex {

class LogFile {
public:
    explicit LogFile(std::ostream& errors) : errors_(errors) {}

    // Makes the file. An earlier report is never overwritten: when the name is taken (two
    // runs in one second), the file gets "-2" (then "-3" ...) before ".log". When it cannot
    // be made the report is lost, which `errors` is told; the run goes on.
    void create(const std::string& path);
    // Writes the report in one piece and closes the file; false when the report is lost.
    bool writeReport(const std::string& text);

    const std::string& path() const { return path_; }

private:
    std::ostream& errors_;
    std::string path_;
    std::optional<platform::PrivateFile> file_;
};

}  // namespace vardex
