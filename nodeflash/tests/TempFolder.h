// A fresh folder below the system's temporary folder (mkdtemp), removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nodeflash::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nodeflash-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder from " + pattern);
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path with a trailing '/', as nodeflash names its folders.
    std::string folder() const { return path_.string() + "/"; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream file(path_ / name, std::ios::binary);
        file << bytes;
    }

private:
    std::filesystem::path path_;
};

// A firmware file: the 38-byte header with `version` in its version field and `announced`
// (the size of `data` unless given) as its DataBlobSize, then `data`.
inline std::string firmwareFile(const std::string& version, const std::string& data = "DATA",
                                std::optional<std::uint32_t> announced = std::nullopt) {
    std::string bytes(38, '\0');
    bytes.replace(0, 4, "\x11\x22\x33\x44");
    bytes.replace(10, std::min<std::size_t>(version.size(), 24), version.substr(0, 24));
    const auto size = announced.value_or(static_cast<std::uint32_t>(data.size()));
    for (int index = 0; index < 4; ++index) {
        bytes[static_cast<std::size_t>(34 + index)] = static_cast<char>((size >> (8 * index)) & 0xFF);
    }
    return bytes + data;
}

}  // namespace nodeflash::testing
