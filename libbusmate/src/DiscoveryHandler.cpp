// Boot-loader and application discovery, and the duplicate check that runs both.
#include "BusmateFrame.h"
#include "Clock.h"
#include "DuplicateCheck.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

// Discovery ends after one window, while BootloaderCheck goes on into ApplicationCheck for a
// second one.
enum class Phase { Discovery, BootloaderCheck, ApplicationCheck };

constexpr int64_t WINDOW_SECONDS = 2;  // a window ends once 2 whole seconds have passed

void reportAnswer(TaskStructure& task, const can_frame& reply) {
    UniqueIdRecord record{extendedIdOf(reply), busmate_frame::get_unique_id(&reply)};
    task.report(reply.data[1], task.taskId, &record, Result);
}

void reportDuplicates(TaskStructure& task, const std::vector<DiscoveryAnswer>& answers) {
    for (DuplicateRecord record : findDuplicates(answers)) {
        task.report(record.node, task.taskId, &record, Result);
    }
}

}  // namespace

// Sends one request, or two for the duplicate check, and gathers replies until the window closes.
// An abort returns false without a Completed report.
bool handleDiscovery(TaskStructure& task, HandlerContext& context) {
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    if (!frame) {
        task.report(nullptr, NoResult);
        return false;
    }
    Phase phase = task.taskId == CheckDuplicates ? Phase::BootloaderCheck : Phase::Discovery;
    timespec start = context.clock.now();
    // The duplicate check asks the boot loaders first, so the command byte is overwritten before
    // the frame goes out.
    if (phase == Phase::BootloaderCheck) {
        frame->data[0] = static_cast<uint8_t>(Discover);
    }
    context.bus.writeSocket(*frame);
    frame.reset();

    std::vector<DiscoveryAnswer> answers;
    for (;;) {
        const std::unique_ptr<can_frame> reply = context.bus.readSocket();
        if (reply && reply->can_dlc > 0) {
            if (phase == Phase::Discovery) {
                reportAnswer(task, *reply);
            }
            // Both phases of the duplicate check fill this one list, so a node id shared by a boot
            // loader and an application shows up too.
            answers.emplace_back(reply->data[1], extendedIdOf(*reply));
        } else {
            context.clock.sleepMicroseconds(100);
        }
        const timespec now = context.clock.now();
        if (context.aborted()) {
            return false;
        }
        if (elapsedSeconds(start, now) < WINDOW_SECONDS) {
            continue;
        }
        if (phase != Phase::BootloaderCheck) {
            break;
        }
        // The second request gets a full window of its own, which makes a duplicate check last at
        // least 4 seconds; answers gathered so far stay in the list.
        start = now;
        phase = Phase::ApplicationCheck;
        const std::unique_ptr<can_frame> application(busmate_frame::make_discover_app(0));
        context.bus.writeSocket(*application);
    }
    if (phase == Phase::ApplicationCheck) {
        reportDuplicates(task, answers);
    }
    task.report(0, task.taskId, nullptr, Completed);
    return true;
}

}  // namespace NV_CAN
