#pragma once
// The report document vardex writes, built whole from a few facts per manikin, so that a
// test compares a run's log file with it byte for byte.
#include <string>
#include <vector>

namespace vardex::testing {

// One manikin as the report lists it. Its type, variant description and expected version
// follow from the variant (40 adult legacy, 41 baby legacy, 43 current generation, with
// the versions InstalledVardex::writeMainBoardFiles names); the bench counts 1000
// compressions and 500 ventilations.
struct ListedManikin {
    int variant;
    std::string serial;
    std::string version;
    int result;
    // nodeflash's lines; the CAN modules count as needing an update when one says "Expect=".
    std::vector<std::string> canInfo{};
    std::vector<std::string> canOperations{};
};

struct ExpectedRun {
    std::vector<std::string> commands;
    std::vector<ListedManikin> manikins{};
    int result = 0;
    int inDfu = 0;
    int occupied = 0;
};

// The whole log file, line ends included.
std::string expectedReport(const ExpectedRun& run);

// The outcome texts of the report and of the closing line, by exit code.
std::string resultText(int code);

// The two lines nodeflash starts its output with.
struct NodeflashHead {
    std::string first;
    std::string second;
};

// What nodeflash prints for one manikin: its head, the module counts, then `lines`.
std::vector<std::string> nodeflashOutput(const NodeflashHead& head, int inBootMode, int inAppMode,
                                         const std::vector<std::string>& lines);

// The log file's line ends: CR CR LF inside the document, CR LF after it.
std::string logText(const std::string& lines);

}  // namespace vardex::testing
