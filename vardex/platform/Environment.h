#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace vardex::platform {

// $TEMP, else $TMPDIR, else "/tmp" (an empty variable counts as unset). No trailing slash is
// added or removed.
std::string temporaryFolder();

// $COMPUTERNAME, else the host name, else "DEFAULTCOMPUTER"; every '/' becomes '_' because the
// name ends up in a file name. An empty variable counts as unset.
std::string computerName();

// The local time now; nullopt when it cannot be read.
std::optional<std::tm> localTimeNow();

// The folder of the running executable, without trailing slash ("/" for the root folder);
// empty when it cannot be read.
std::string executableFolder();

}  // namespace vardex::platform
