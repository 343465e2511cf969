/*
 * Makes the report file of a run under a free name and writes the report into it once. create
 * comes first and fills file_ only when a file was made; writeReport needs file_ and empties it,
 * so a second call returns false. Failures are told on errors_.
 */
#include "vardex/app/LogFile.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/WriteAll.h"

namespace vardex {

namespace {

constexpr int kMostNamesTried = 100;

// "<stem>-<n>.log" for the n-th run that wants the same name.
std::string numberedName(const std::string& path, int number) {
    // The first try keeps the path as given; number 2 turns "run.log" into "run-2.log".
    if (number == 1) return path;
    const std::string suffix = ".log";
    const std::string stem = path.ends_with(suffix) ? path.substr(0, path.size() - suffix.size()) : path;
    return stem + "-" + std::to_string(number) + suffix;
}

}  // namespace

void LogFile::create(const std::string& path) {
    path_ = path;
    std::string problem;
    for (int number = 1; number <= kMostNamesTried; ++number) {
        bool nameTaken = false;
        auto created = platform::PrivateFile::createNew(numberedName(path, number), nameTaken);
        if (auto* file = std::get_if<platform::PrivateFile>(&created)) {
            path_ = file->path();
            file_.emplace(std::move(*file));
            return;
        }
        problem = std::get<std::string>(created);
        // Only a taken name is worth another number; any other failure ends the search at once.
        if (!nameTaken) break;
    }
    errors_ << "vardex: cannot create the log file, the report of this run is lost: " << problem << "\n";
}

bool LogFile::writeReport(const std::string& text) {
    if (!file_) return false;
    const int error = platform::writeAll(file_->fd(), text);
    const bool whole = error == 0;
    if (!whole) errors_ << "vardex: cannot write the report to " << path_ << ": " << std::strerror(error) << "\n";
    file_->closeForWriting();
    file_.reset();
    return whole;
}

}  // namespace vardex
