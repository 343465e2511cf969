#pragma once
// Settings and fault knobs of a simulated boot loader, from the manikin's "dfu" object
// of a scenario.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace bench {

struct DfuFaults {
    bool eraseFailure = false;              // an erase command ends in errERASE
    std::optional<uint32_t> errorOnBlock;   // this data block ends in errWRITE
    std::optional<uint32_t> stallOnBlock;   // the download of this data block is stalled
    std::optional<uint32_t> corruptByteAt;  // a write covering this address stores its byte inverted
    bool unplugDuringErase = false;         // leaves the bus at the first erase, returns later
    bool unplugDuringDownload = false;      // leaves the bus at the first data block, returns later
    uint32_t returnAfterMs = 500;           // how long an unplugged device stays away
    bool repeat = false;                    // faults fire every time, not only the first
    uint32_t times = 1;                     // without repeat: how many times each fault fires
};

struct DfuKnobs {
    uint16_t transferSize = 2048;
    uint32_t erasePollMs = 5;
    uint32_t downloadPollMs = 1;
    std::string serial = "SIM-DFU";
    // The version the manikin reports when the image it was given names none.
    std::string fallbackVersion;
    DfuFaults faults;
};

// Reads the "dfu" object (numbers as JSON numbers or "0x.." strings). An absent object
// gives the defaults; a malformed one gives nullopt and a reason.
std::optional<DfuKnobs> parseDfuKnobs(const nlohmann::json& object, std::string& error);

}  // namespace bench
