// Firmware download into a node's boot loader: frames of up to 6 image bytes within the
// window the node grants, progress in steps of 10 percent, then the finish request.
// Only the addressed node's answer to the request just sent counts: a late answer, or one
// of another node, must never grant a window or finish the download.
#include <algorithm>

#include "BusmateFrame.h"
#include "Clock.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

constexpr uint32_t BYTES_PER_FRAME = 6;
constexpr uint8_t WINDOW_ACK_LENGTH = 5;  // command, node, accepted, window (LE16)
constexpr uint8_t ACCEPTED = 1;
// A node that keeps granting an empty window for this long makes no progress at all.
constexpr int64_t STALL_LIMIT_SECONDS = 10;

struct Transfer {
    TaskStructure& task;
    HandlerContext& context;
    uint32_t sent = 0;
    uint32_t window = 0;
    uint8_t reported = 0;
};

bool answers(const can_frame& reply, TaskID command, uint8_t node) {
    return reply.can_dlc >= 3 && reply.data[0] == command && reply.data[1] == node;
}

// The node's answer to `command` within one reply window; answers to anything else that
// arrive meanwhile are passed over.
std::unique_ptr<can_frame> awaitAnswer(Transfer& transfer, TaskID command) {
    HandlerContext& context = transfer.context;
    const timespec deadline = addNanoseconds(context.clock.now(), std::chrono::nanoseconds(REPLY_WINDOW).count());
    for (;;) {
        const int64_t left = toNanoseconds(timeDiff(context.clock.now(), deadline));
        if (left <= 0) {
            return nullptr;
        }
        std::unique_ptr<can_frame> reply = context.bus.readSocket(std::chrono::nanoseconds(left));
        if (reply && answers(*reply, command, transfer.task.node)) {
            return reply;
        }
    }
}

// An accepted acknowledgement that carries a window. The start acknowledgement has
// exactly that length; a data acknowledgement at least.
bool grantsWindow(const std::unique_ptr<can_frame>& reply, bool exactLength) {
    const bool lengthFits =
        exactLength ? reply && reply->can_dlc == WINDOW_ACK_LENGTH : reply && reply->can_dlc >= WINDOW_ACK_LENGTH;
    return lengthFits && reply->data[2] == ACCEPTED;
}

uint16_t windowOf(const can_frame& reply) { return static_cast<uint16_t>(reply.data[3] | (reply.data[4] << 8)); }

bool start(Transfer& transfer) {
    TaskStructure& task = transfer.task;
    const std::unique_ptr<can_frame> request(
        busmate_frame::make_basic(UpdateStart, task.node, static_cast<uint8_t>(task.module)));
    transfer.context.bus.writeSocket(*request);
    const std::unique_ptr<can_frame> reply = awaitAnswer(transfer, UpdateStart);
    if (!grantsWindow(reply, true)) {
        task.report(task.node, UpdateStart, nullptr, NoResult);
        return false;
    }
    transfer.window = windowOf(*reply);
    return true;
}

void sendNextData(Transfer& transfer) {
    TaskStructure& task = transfer.task;
    const uint32_t count = std::min({task.length - transfer.sent, transfer.window, BYTES_PER_FRAME});
    transfer.window -= count;
    std::unique_ptr<can_frame> frame(busmate_frame::make_basic(UpdateData, task.node));
    std::copy_n(task.image.begin() + transfer.sent, count, frame->data + 2);
    frame->can_dlc = static_cast<uint8_t>(2 + count);
    transfer.sent += count;
    task.taskId = UpdateData;
    transfer.context.bus.writeSocket(*frame);
}

// 100 is left to the completion: until the node has accepted the finish request, a caller
// must not read the download as done.
void reportProgress(Transfer& transfer) {
    const uint64_t scaled = uint64_t{transfer.sent} * 100 / transfer.task.length;
    uint8_t percent = static_cast<uint8_t>(scaled);
    if (percent > transfer.reported && percent % 10 == 0 && percent < 100) {
        transfer.reported = percent;
        transfer.task.report(&percent, Result);
    }
}

// Waits for the next window once the current one is used up.
bool renewWindow(Transfer& transfer) {
    reportProgress(transfer);
    const std::unique_ptr<can_frame> reply = awaitAnswer(transfer, UpdateData);
    if (!grantsWindow(reply, false)) {
        transfer.task.report(nullptr, NoResult);
        return false;
    }
    transfer.window = windowOf(*reply);
    return true;
}

bool sendImage(Transfer& transfer) {
    HandlerContext& context = transfer.context;
    timespec lastProgress = context.clock.now();
    uint32_t sentAtLastProgress = 0;
    while (transfer.sent < transfer.task.length) {
        sendNextData(transfer);
        if (transfer.window == 0 && !renewWindow(transfer)) {
            return false;
        }
        if (context.aborted()) {
            return false;
        }
        const timespec now = context.clock.now();
        if (transfer.sent != sentAtLastProgress) {
            sentAtLastProgress = transfer.sent;
            lastProgress = now;
        } else if (elapsedSeconds(lastProgress, now) >= STALL_LIMIT_SECONDS) {
            transfer.task.report(nullptr, NoResult);
            return false;
        }
    }
    return true;
}

// Only an accepted finish means the node took the image.
bool finish(Transfer& transfer) {
    TaskStructure& task = transfer.task;
    task.taskId = UpdateFinish;
    std::unique_ptr<can_frame> request(
        busmate_frame::make_basic(UpdateFinish, task.node, static_cast<uint8_t>(task.module)));
    transfer.context.clock.sleepMicroseconds(1000);
    transfer.context.bus.writeSocket(*request);
    const std::unique_ptr<can_frame> reply = awaitAnswer(transfer, UpdateFinish);
    if (!reply || reply->data[2] != ACCEPTED) {
        task.report(nullptr, NoResult);
        return false;
    }
    uint8_t percent = 100;
    task.report(&percent, Completed);
    return true;
}

}  // namespace

bool handleDownload(TaskStructure& task, HandlerContext& context) {
    task.frame.reset();
    task.length = static_cast<uint32_t>(std::min<size_t>(task.length, task.image.size()));
    Transfer transfer{task, context};
    const bool sent = start(transfer) && sendImage(transfer);
    std::vector<uint8_t>().swap(task.image);
    return sent && finish(transfer);
}

}  // namespace NV_CAN
