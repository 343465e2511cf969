// Records every callback of a task as one line of text, so that a test compares the
// whole sequence of results at once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "busmate/Busmate.h"

namespace busmate_test {

// "node id state record", e.g. "2 1 Result config(10,0x1234,2365)".
std::string describeCall(uint8_t node, NV_CAN::TaskID id, void* record, NV_CAN::TaskState state);

class CallLog {
public:
    NV_CAN::TaskCallback callback();
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace busmate_test
