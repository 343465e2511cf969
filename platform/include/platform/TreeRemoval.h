// Removal of a folder with everything in it without following symbolic links: a link is
// removed as a link and whatever it points at stays untouched.
#pragma once

#include <filesystem>

#include "platform/Expected.h"

namespace platform {

// Removes `path` (a folder, a file or a link); nothing there is not an error. Links in
// the folders above `path` are followed, as for any path.
Expected<void> removeTreeWithoutFollowingLinks(const std::filesystem::path& path);

}  // namespace platform
