// Evaluation of the duplicate check: answers that share a node id.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "busmate/Busmate.h"

namespace NV_CAN {

using DiscoveryAnswer = std::pair<uint8_t, uint32_t>;  // node id, extended id

// Sorts the answers by node id, then extended id, and lists each adjacent pair with one
// node id: n answers of one node id give n - 1 records.
std::vector<DuplicateRecord> findDuplicates(std::vector<DiscoveryAnswer> answers);

}  // namespace NV_CAN
