#include "app/LogFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vardex {

std::string logFilePath(const std::string& temporaryFolder, const std::string& computerName,
                        const std::optional<std::tm>& localTime) {
    char stamp[64] = "00-00-0000-00-00-00";
    if (localTime) std::strftime(stamp, sizeof(stamp), "%d-%m-%Y-%H-%M-%S", &*localTime);
    return temporaryFolder + "/" + computerName + "_Vardex_" + stamp + ".log";
}

void LogFile::create(const std::string& path) {
    path_ = path;
    auto created = platform::PrivateFile::create(path);
    if (auto* problem = std::get_if<std::string>(&created)) {
        errors_ << "vardex: cannot create the log file, the report of this run is lost: " << *problem << "\n";
        return;
    }
    file_.emplace(std::move(std::get<platform::PrivateFile>(created)));
}

bool LogFile::writeReport(const std::string& text) {
    if (!file_) return false;
    bool whole = true;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(file_->fd(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            errors_ << "vardex: cannot write the report to " << path_ << ": " << std::strerror(errno) << "\n";
            whole = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    file_->closeForWriting();
    file_.reset();
    return whole;
}

}  // namespace vardex
