#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// A file this process created itself in a folder others may write to. Creation never follows a
// symbolic link and never reuses a file of another owner; reading and removing touch the path
// only while it still names that very file.
class PrivateFile {
public:
    // Makes a fresh, empty regular file (mode 0600, close-on-exec) open for writing. An earlier
    // regular file of ours at the path is removed first; a symbolic link, anything not a regular
    // file, or a file of another owner is left untouched and an error text is returned.
    static std::variant<PrivateFile, std::string> create(const std::string& path);
    // Like create, but an existing entry at the path is never removed: then `nameTaken` is set
    // and the error text says so, for a caller that tries another name.
    static std::variant<PrivateFile, std::string> createNew(const std::string& path, bool& nameTaken);

    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();  // closes the descriptor; the file stays

    int fd() const { return fd_; }  // -1 after closeForWriting
    void closeForWriting();
    const std::string& path() const { return path_; }

    // The lines (split at '\n'; a final '\n' adds no empty line; '\r' is kept, except before
    // '\n' on Windows, where the file is read as text), or nullopt when
    // the path no longer names our file or it cannot be read. At most `maxBytes` are read; when
    // there is more, a last line "[output cut after N bytes]" says so.
    std::optional<std::vector<std::string>> readLines(std::size_t maxBytes = std::size_t{16} << 20) const;

    // Removes the file if the path still names it. True when removed or already absent.
    bool remove() const;

private:
    PrivateFile(std::string path, int fd, std::uint64_t device, std::uint64_t inode);

    std::string path_;
    int fd_ = -1;
    int pinFd_ = -1;
    std::uint64_t device_ = 0;  // with inode_, what tells this very file (volume and file index on Windows)
    std::uint64_t inode_ = 0;
};

// Why files cannot be made and filled in `folder` (missing, not a folder, not writable, full);
// empty when they can. A trial file of `probeBytes` is written and removed again.
std::string folderWriteProblem(const std::string& folder, std::size_t probeBytes = std::size_t{64} << 10);

// Removes `path` only if it is a regular file (not a symbolic link) owned by us. True when
// removed or absent.
bool removeOwnFile(const std::string& path);

}  // namespace platform
