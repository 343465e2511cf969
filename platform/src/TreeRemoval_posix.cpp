/*
 * Deletes a file, link or whole folder tree through calls relative to open folder descriptors. The
 * public function opens the parent folder and hands the last name to removeEntry, which unlinks it
 * or, for a folder, has removeFolderContents empty it first; the two call each other down the
 * tree. The first failure stops the walk and is returned, leaving what was already deleted
 * deleted. Entries that have vanished by the time they are examined or unlinked count as removed.
 */
#include "platform/TreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

// Every entry lives at a folder descriptor plus a name, so no path is ever resolved again
// after it was looked at: a folder swapped for a link midway is not followed.
Expected<void> removeEntry(int folderFd, const std::string& name, const std::string& shownPath);

Error failure(const std::string& what, const std::string& path, int error) {
    return Error{"cannot " + what + " " + path + ": " + std::strerror(error)};
}

Expected<std::vector<std::string>> entryNames(int folderFd, const std::string& shownPath) {
    // closedir() also closes the descriptor given to fdopendir(), so the listing gets a duplicate
    // and the caller's stays open for the removals that follow.
    const int listFd = ::dup(folderFd);
    if (listFd < 0) {
        return failure("list", shownPath, errno);
    }
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(listFd);
        return failure("list", shownPath, error);
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on failure; only an errno cleared beforehand
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // Kept before closedir(), which may change errno.
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        return failure("list", shownPath, error);
    }
    return names;
}

Expected<void> removeFolderContents(int parentFd, const std::string& name, const std::string& shownPath) {
    // O_NOFOLLOW makes this fail if the name has become a link since removeEntry examined it.
    UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        return failure("open", shownPath, errno);
    }
    // All names are read before the first deletion, because what readdir() returns for a folder
    // changed meanwhile is unspecified.
    auto names = entryNames(folder.get(), shownPath);
    if (!names) {
        return names.error();
    }
    for (const std::string& entry : *names) {
        if (auto removed = removeEntry(folder.get(), entry, shownPath + "/" + entry); !removed) {
            return removed;
        }
    }
    return {};
}

Expected<void> removeEntry(int folderFd, const std::string& name, const std::string& shownPath) {
    struct stat info {};
    // Looks at a link itself, so a link to a folder is not S_ISDIR and goes to the plain unlink
    // below.
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Expected<void>() : Expected<void>(failure("examine", shownPath, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        if (auto emptied = removeFolderContents(folderFd, name, shownPath); !emptied) {
            return emptied;
        }
        if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return failure("remove", shownPath, errno);
        }
        return {};
    }
    if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        return failure("remove", shownPath, errno);
    }
    return {};
}

}  // namespace

Expected<void> removeTreeWithoutFollowingLinks(const std::filesystem::path& path) {
    // "a/b/" names the folder b; without its trailing separators it names the entry itself.
    std::filesystem::path entry = path.lexically_normal();
    if (!entry.has_filename()) {
        entry = entry.parent_path();
    }
    const std::string name = entry.filename().string();
    // Reached by "/" and by an empty path, whose last name is empty, and by "a/..", which
    // normalises to ".".
    if (name.empty() || name == "." || name == "..") {
        return Error{"will not remove " + path.string() + ": name the folder itself, not . or .."};
    }
    const std::filesystem::path parent = entry.has_parent_path() ? entry.parent_path() : ".";
    // Links in the parent path are followed here; only the named entry and what lies below it are
    // not.
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        // No folder above it: there is nothing to remove.
        const bool nothingThere = errno == ENOENT || errno == ENOTDIR;
        return nothingThere ? Expected<void>() : Expected<void>(failure("open", parent.string(), errno));
    }
    return removeEntry(parentFd.get(), name, entry.string());
}

}  // namespace platform
