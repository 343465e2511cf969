/*
 * Answers questions about the surroundings of the process: temporary folder, computer name, local
 * time and the program's own place. Environment variables come before system calls where both can
 * answer, and an empty variable counts as unset. Failures come back as values, such as an empty
 * string, an empty optional or the problem text of a TemporaryFolder, so callers must check them.
 */
#include "platform/Environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::optional<std::string> nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> hostName() {
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size()) != 0) {
        return std::nullopt;
    }
    // A name that filled the buffer may come back without its terminator.
    buffer.back() = '\0';
    std::string name(buffer.data());
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

// The target of a symbolic link, however long; empty when it cannot be read.
std::string linkTarget(const char* link) {
    std::vector<char> buffer(256);
    // Sizes double from 256 to 65536 bytes; a target that fills even the largest buffer gives an
    // empty result.
    while (buffer.size() <= 65536) {
        ssize_t length = ::readlink(link, buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink adds no terminator and does not report a cut, so only a length below the buffer
        // size proves the target whole. A target of 300 bytes first returns 256, then 300 in a
        // buffer of 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        // The target may have been cut short: try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

}  // namespace

// A folder named by TEMP or TMPDIR is taken as it is. Only the fallback is checked, because /tmp
// is shared by all users and the name in it can be foreseen.
TemporaryFolder temporaryFolder() {
    if (auto temp = nonEmptyEnvironment("TEMP")) {
        return {*temp, {}};
    }
    if (auto tmpdir = nonEmptyEnvironment("TMPDIR")) {
        return {*tmpdir, {}};
    }
    return privateFolderIn("/tmp");
}

TemporaryFolder privateFolderIn(const std::string& base) {
    const uid_t uid = ::geteuid();
    TemporaryFolder folder{base + "/vardex-" + std::to_string(uid), {}};
    const std::string whatToDo = "; remove it, or set TEMP to a folder of your own";
    // A folder that already exists is no error here; the checks below decide whether it can be
    // used.
    if (::mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) {
        folder.problem = "cannot make the private temporary folder " + folder.path + ": " +
                         std::generic_category().message(errno) + "; set TEMP to a folder of your own";
        return folder;
    }
    // Whatever was there before us may belong to someone else: look at it, never through a link.
    struct stat info {};
    if (::lstat(folder.path.c_str(), &info) != 0) {
        folder.problem = "cannot look at the private temporary folder " + folder.path + ": " +
                         std::generic_category().message(errno) + "; set TEMP to a folder of your own";
    } else if (!S_ISDIR(info.st_mode)) {
        folder.problem = folder.path + " is not a folder" + whatToDo;
    } else if (info.st_uid != uid) {
        folder.problem = folder.path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")" + whatToDo;
    } else if ((info.st_mode & 077) != 0) {
        // Any permission for group or others is refused: mode 0755 leaves 055 under the mask and
        // is reported as 755.
        folder.problem = folder.path + " may be entered by other users (mode " +
                         std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                         std::to_string(info.st_mode & 7) + ")" + whatToDo;
    }
    return folder;
}

std::string computerName() {
    std::optional<std::string> name = nonEmptyEnvironment("COMPUTERNAME");
    if (!name) {
        name = hostName();
    }
    std::string safe = name.value_or("DEFAULTCOMPUTER");
    // With the slashes replaced the name can serve as one part of a path: "a/b" becomes "a_b".
    std::replace(safe.begin(), safe.end(), '/', '_');
    return safe;
}

std::optional<std::tm> localTimeNow() {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        return std::nullopt;
    }
    return local;
}

std::string executableFolder() {
    std::string executable = linkTarget("/proc/self/exe");
    std::size_t slash = executable.rfind('/');
    // Also the way out when the link could not be read, as an empty text has no slash.
    if (slash == std::string::npos) {
        return {};
    }
    // For "/app" the part before the slash is empty, which would look like a failure.
    if (slash == 0) {
        return "/";
    }
    return executable.substr(0, slash);
}

std::string programShortName() { return program_invocation_short_name; }

}  // namespace platform
