/*
 * Sends a list of frames and then listens, handing replies to a predicate. writeAll() consumes the
 * list, and the loop in sendFrames() measures three spans: the whole exchange, the quiet since the
 * last reply and a hard limit in seconds. It ends when the first two have both run out, when the
 * third has, when the predicate returns false, or on abort.
 */
#include "SendFrames.h"

#include <memory>

#include "BusmateFrame.h"
#include "Clock.h"

namespace NV_CAN {

namespace {

constexpr long DEFAULT_IDLE_NS = 40'000'000;

void writeAll(HandlerContext& context, std::list<can_frame*>& frames) {
    for (can_frame*& raw : frames) {
        // The unique_ptr owns the frame before its slot is cleared, so the frame is freed once,
        // right after the write.
        const std::unique_ptr<can_frame> frame(raw);
        raw = nullptr;
        if (frame) {
            context.bus.writeSocket(*frame);
        }
    }
    frames.clear();
}

// False when the predicate asks to stop.
bool offer(const can_frame& reply, const FramePredicate& predicate) {
    // Command and node are read from data[0] and data[1], so a reply needs two bytes; shorter ones
    // are passed over and listening goes on.
    if (reply.can_dlc <= 1 || !predicate) {
        return true;
    }
    can_frame copy = reply;
    return predicate(&copy, extendedIdOf(reply), static_cast<TaskID>(reply.data[0]), reply.data[1],
                     busmate_frame::get_unique_id(&reply));
}

}  // namespace

bool sendFrames(HandlerContext& context, std::list<can_frame*> frames, SendWindows windows,
                const FramePredicate& predicate) {
    if (windows.idleNs < 0 || windows.idleNs > NS_PER_SECOND) {
        windows.idleNs = DEFAULT_IDLE_NS;
    }
    const timespec start = context.clock.now();
    writeAll(context, frames);
    // Quiet is counted from the end of the burst, but the total from before it, so a slow write
    // uses up total time only.
    timespec lastActivity = context.clock.now();
    for (;;) {
        const timespec now = context.clock.now();
        const bool totalHit = toNanoseconds(timeDiff(start, now)) >= windows.totalNs;
        const bool idleHit = toNanoseconds(timeDiff(lastActivity, now)) >= windows.idleNs;
        const bool limitHit = elapsedSeconds(start, now) >= windows.secondsLimit;
        if (!limitHit && !(totalHit && idleHit)) {
            // Listen for what is left of the idle span instead of sleeping through it.
            const int64_t quietLeft = windows.idleNs - toNanoseconds(timeDiff(lastActivity, now));
            // With the default 40 ms and 200 ms, a bus silent since the burst has no quiet time
            // left at 40 ms, but the total still runs; a full idle span is then listened for
            // again.
            const int64_t listen = quietLeft > 0 ? quietLeft : windows.idleNs;
            if (const std::unique_ptr<can_frame> reply = context.bus.readSocket(std::chrono::nanoseconds(listen))) {
                lastActivity = context.clock.now();
                if (!offer(*reply, predicate)) {
                    return true;
                }
            }
        }
        if (context.aborted()) {
            return false;
        }
        // Uses the flags from the top of the pass, so a pass that listened goes round once more
        // and reads the clock afresh.
        if (limitHit || (totalHit && idleHit)) {
            return true;
        }
    }
}

}  // namespace NV_CAN
