// The bounds of one tool run; a run past these limits is stopped rather than waited for.
// Every run but a download ends well within the default limit; a download takes as long as
// its image needs at the line's pace.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/SupervisedRun.h"

namespace nodeflash {

using ToolLimits = platform::SupervisionLimits;

// A download's frames go at one a millisecond, about 5.8 kB of image a second; the limit
// allows a sixth of that pace, plus a minute for the tool's start, the boot loader's answers
// and the node's return, and never less than any other run gets.
inline constexpr std::uint64_t kSlowestDownloadBytesPerSecond = 1000;
inline constexpr std::chrono::milliseconds kDownloadAllowance = std::chrono::minutes(1);

inline std::chrono::milliseconds downloadRunLimit(std::uint64_t imageBytes) {
    const std::chrono::milliseconds transfer(imageBytes * 1000 / kSlowestDownloadBytesPerSecond);
    return std::max(ToolLimits{}.runLimit, kDownloadAllowance + transfer);
}

}  // namespace nodeflash
