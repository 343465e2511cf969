#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace platform {

struct TemporaryFolder {
    std::string path;     // the folder used, or the one that would have been
    std::string problem;  // why it must not be used; empty when it may
};

// $TEMP, else $TMPDIR (an empty variable counts as unset), else this user's private folder
// in /tmp (see privateFolderIn). No trailing slash is added or removed.
TemporaryFolder temporaryFolder();

// "<base>/vardex-<uid>", made with mode 0700 when missing. A shared folder holds no fixed name
// another user could take, so what is found there is used only when it is a real folder of
// ours that nobody else may enter; anything else is refused with the reason.
TemporaryFolder privateFolderIn(const std::string& base);

// $COMPUTERNAME, else the host name, else "DEFAULTCOMPUTER"; every '/' becomes '_' because the
// name ends up in a file name. An empty variable counts as unset.
std::string computerName();

// The local time now; nullopt when it cannot be read.
std::optional<std::tm> localTimeNow();

// The running program's own name without folder (and without ".exe" on Windows), for the
// start of its messages.
std::string programShortName();

// The folder of the running executable, without trailing slash ("/" for the root folder);
// empty when it cannot be read.
std::string executableFolder();

}  // namespace platform
