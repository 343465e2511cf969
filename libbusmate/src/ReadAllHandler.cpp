// Walks configuration parameters 2..254 and collects every value that comes back.
#include "Clock.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

constexpr int FIRST_PARAMETER = 2;
constexpr int LAST_PARAMETER = 0xFF;  // exclusive
constexpr int64_t BROADCAST_WINDOW_NS = 6'000'000;
// Bounds the replies taken for the first broadcast request only; after that the count of its
// answers takes over.
constexpr int INITIAL_EXPECTED = 128;

// Reads the answers to one parameter request; returns how many came.
int collectAnswers(TaskStructure& task, HandlerContext& context, uint8_t parameter, int expected,
                   ConfigListRecord& list) {
    const timespec start = context.clock.now();
    int count = 0;
    for (;;) {
        if (const std::unique_ptr<can_frame> reply = context.bus.readSocket()) {
            ++count;
            // The value starts at data[4], so length 6 leaves two bytes and length 8 leaves four:
            // 0x34 0x12 gives 0x1234. Replies of other lengths are counted but add no record.
            if (reply->can_dlc == 6 || reply->can_dlc == 8) {
                const int width = reply->can_dlc == 6 ? 2 : 4;
                list.push_back({extendedIdOf(*reply), parameter, littleEndianOf(*reply, 4, width)});
            }
        }
        // A single addressed node gets one read per parameter, whether it answers or not.
        if (task.node != BROADCAST_NODE) {
            return count;
        }
        const timespec elapsed = timeDiff(start, context.clock.now());
        // Reaching the expected count saves the rest of the window; waiting it out for all 253
        // parameters would take about 1.5 s.
        if (toNanoseconds(elapsed) >= BROADCAST_WINDOW_NS || count >= expected) {
            return count;
        }
    }
}

}  // namespace

bool handleReadAll(TaskStructure& task, HandlerContext& context) {
    // The frame leaves the task here and is reused for each request, with only data[3] changing.
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    if (!frame) {
        task.report(nullptr, NoResult);
        return false;
    }
    ConfigListRecord list;
    int expected = INITIAL_EXPECTED;
    for (int parameter = FIRST_PARAMETER; parameter < LAST_PARAMETER; ++parameter) {
        frame->data[3] = static_cast<uint8_t>(parameter);
        context.bus.writeSocket(*frame);
        const int count = collectAnswers(task, context, static_cast<uint8_t>(parameter), expected, list);
        // If three nodes answer parameter 2, later broadcasts stop after three replies. If none
        // does, the quota is 0 and each later broadcast ends after one read.
        if (parameter == FIRST_PARAMETER) {
            expected = count;
        }
        if (context.aborted()) {
            return false;
        }
    }
    if (!list.empty()) {
        task.report(&list, Completed);
    }
    return true;
}

}  // namespace NV_CAN
