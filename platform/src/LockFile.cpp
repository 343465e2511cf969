#include <cstring>

#include "platform/LockFile.h"

namespace platform {

std::string LockFileError::reason() const {
    if (!detail.empty()) return detail;
    switch (kind) {
        case Kind::SymbolicLink:
            return "it is a symbolic link";
        case Kind::NotRegular:
            if (systemError != 0) break;  // a folder refused by open itself
            return "it is not a regular file";
        case Kind::KeepsVanishing:
            return "it keeps being created and removed";
        case Kind::NoAccess:
        case Kind::System:
            break;
    }
    return std::strerror(systemError);
}

}  // namespace platform
