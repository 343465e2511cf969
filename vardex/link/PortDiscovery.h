#pragma once

#include <ostream>
#include <vector>

#include "platform/SysfsSerialScan.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

// Candidate manikin ports of a serial scan, in scan order: USB serial driver ports whose
// lower-cased instance path matches the USB id table. Only `portPath` is filled. When
// the scan holds hardware ports, their number is announced on `trace` first.
std::vector<ManikinInfo> findCandidatePorts(const platform::SerialScan& scan, std::ostream& trace);

}  // namespace vardex
