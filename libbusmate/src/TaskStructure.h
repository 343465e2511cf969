// One queued task: what to ask, of whom, and where the answers go.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "busmate/Busmate.h"

namespace NV_CAN {

struct TaskStructure {
    TaskStructure(Busmate::Impl* taskOwner, uint8_t taskNode, TaskID id, TaskCallback taskCallback, can_frame* request,
                  Loadmodule_Id taskModule = Loadmodule_Id{}, uint32_t imageLength = 0)
        : owner(taskOwner),
          node(taskNode),
          taskId(id),
          callback(std::move(taskCallback)),
          frame(request),
          module(taskModule),
          length(imageLength) {}

    // Calls the callback unless it is empty.
    void report(uint8_t reportNode, TaskID reportId, void* record, TaskState state) const {
        if (callback) {
            callback(reportNode, reportId, record, state);
        }
    }
    void report(void* record, TaskState state) const { report(node, taskId, record, state); }

    Busmate::Impl* owner;
    uint8_t node;
    TaskID taskId;
    TaskCallback callback;
    std::unique_ptr<can_frame> frame;  // the request; handlers send it and let it go
    std::vector<uint8_t> image;        // a download's image
    Loadmodule_Id module;
    uint32_t length;
};

}  // namespace NV_CAN
