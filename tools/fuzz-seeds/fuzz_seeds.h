#pragma once
// The committed seeds of a fuzz target, for the tests that keep them valid inputs: a seed
// that no longer parses fails its test instead of leaving the fuzzer to start blind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vardex::fuzz_seeds {

using Seeds = std::map<std::string, std::vector<std::uint8_t>>;

// Every file of FOLDER (relative to the source tree, e.g. "dfu/fuzz/seeds/fuzz_mapping"),
// by name; empty when the folder is missing.
inline Seeds read(const std::string& folder) {
    Seeds seeds;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VARDEX_SOURCE_DIR) / folder, error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        seeds[entry.path().filename().string()] =
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

inline std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The runs of nonzero bytes between zero delimiters: the messages of a framed line.
inline std::size_t framedMessages(const std::vector<std::uint8_t>& line) {
    std::size_t runs = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != 0 && (i + 1 == line.size() || line[i + 1] == 0)) ++runs;
    }
    return runs;
}

}  // namespace vardex::fuzz_seeds
