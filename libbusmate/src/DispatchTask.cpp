/*
 * Chooses the handler by the task id alone and hands its result back unchanged. An id without a
 * case of its own goes to handleGeneric, so one that needs a different exchange must be listed
 * here.
 */
#include "Handlers.h"

namespace NV_CAN {

bool dispatchTask(TaskStructure& task, HandlerContext& context) {
    switch (task.taskId) {
        case Discover:
        case DiscoverApp:
        case CheckDuplicates:
            return handleDiscovery(task, context);
        case GetVersion:
            return handleVersion(task, context);
        case UpdateStart:
            return handleDownload(task, context);
        case EyeDiagram:
            return handleEyeDiagram(task, context);
        case ClearRange:
            return handleClearRange(task, context);
        case ReadAllConfigMem:
            return handleReadAll(task, context);
        default:
            return handleGeneric(task, context);
    }
}

}  // namespace NV_CAN
