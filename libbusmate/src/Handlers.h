// The request handlers of the executor thread. Each runs one task to its end, reports
// through the task's callback and returns false on abort or failure.
#pragma once

#include "HandlerContext.h"
#include "TaskStructure.h"

namespace NV_CAN {

bool handleGeneric(TaskStructure& task, HandlerContext& context);
bool handleVersion(TaskStructure& task, HandlerContext& context);
bool handleReadAll(TaskStructure& task, HandlerContext& context);
bool handleDiscovery(TaskStructure& task, HandlerContext& context);
bool handleDownload(TaskStructure& task, HandlerContext& context);
bool handleClearRange(TaskStructure& task, HandlerContext& context);
bool handleEyeDiagram(TaskStructure& task, HandlerContext& context);

// Runs the handler that serves the task's kind.
bool dispatchTask(TaskStructure& task, HandlerContext& context);

}  // namespace NV_CAN
