// Version query: every reply in the window adds up to four characters to its sender's text.
#include "Clock.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

// Six replies of up to four characters allow a single node a text of 24.
constexpr int MAX_FRAMES_OF_ONE_NODE = 6;
constexpr int64_t LAST_SECOND = 1;

// Texts are kept apart by extended id, so replies of several nodes may interleave, while those of
// one node must arrive in order. Zero bytes are skipped: "1.0.0" can come as "1.0." and then "0"
// with three zeros.
void appendCharacters(VersionRecord& record, const can_frame& reply) {
    std::string& text = record.versions[extendedIdOf(reply)];
    for (int i = 4; i < 8; ++i) {
        if (reply.data[i] != 0) {
            text.push_back(static_cast<char>(reply.data[i]));
        }
    }
}

}  // namespace

bool handleVersion(TaskStructure& task, HandlerContext& context) {
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    if (!frame) {
        task.report(nullptr, NoResult);
        return false;
    }
    // The module is taken from the request itself, so this must come before the frame is let go.
    VersionRecord record{{}, static_cast<Loadmodule_Id>(frame->data[2])};
    context.bus.writeSocket(*frame);
    frame.reset();

    int count = 0;
    const timespec start = context.clock.now();
    for (;;) {
        // An abort ends the task without any report to the callback.
        if (context.aborted()) {
            return false;
        }
        if (const std::unique_ptr<can_frame> reply = context.bus.readSocket()) {
            appendCharacters(record, *reply);
            ++count;
        }
        const timespec now = context.clock.now();
        // How many nodes answer a broadcast is unknown, so only time ends that query.
        const bool moreWanted = task.node == BROADCAST_NODE || count < MAX_FRAMES_OF_ONE_NODE;
        if (!moreWanted || elapsedSeconds(start, now) > LAST_SECOND) {
            break;
        }
    }
    // Completed is reported even when nobody answered; the record then holds no versions.
    task.report(&record, Completed);
    return true;
}

}  // namespace NV_CAN
