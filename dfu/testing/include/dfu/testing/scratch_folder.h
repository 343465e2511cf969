#pragma once
// A fresh private folder below the system's temporary folder, made with mkdtemp and
// removed with everything in it when the owner goes.
#include <filesystem>
#include <string>

namespace dfu::testing {

class ScratchFolder {
public:
    // `prefix` starts the folder's name; mkdtemp adds six random characters.
    explicit ScratchFolder(const std::string& prefix);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace dfu::testing
