// Firmware download into a node's boot loader: frames of up to 6 image bytes within the
// window the node grants, progress in steps of 10 percent, then the finish request.
#include <algorithm>

#include "BusmateFrame.h"
#include "Clock.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

constexpr uint32_t BYTES_PER_FRAME = 6;
// A node that keeps granting an empty window for this long makes no progress at all.
constexpr int64_t STALL_LIMIT_SECONDS = 10;

struct Transfer {
    TaskStructure& task;
    HandlerContext& context;
    uint32_t sent = 0;
    uint32_t window = 0;
    uint8_t reported = 0;
};

bool accepted(const std::unique_ptr<can_frame>& reply)
{
    return reply && reply->data[2] == 1;
}

uint16_t windowOf(const can_frame& reply)
{
    return static_cast<uint16_t>(reply.data[3] | (reply.data[4] << 8));
}

bool start(Transfer& transfer)
{
    TaskStructure& task = transfer.task;
    const std::unique_ptr<can_frame> request(
        busmate_frame::make_basic(UpdateStart, task.node, static_cast<uint8_t>(task.module)));
    transfer.context.bus.writeSocket(*request);
    const std::unique_ptr<can_frame> reply = transfer.context.bus.readSocket();
    if (!accepted(reply) || reply->can_dlc != 5) {
        task.report(task.node, UpdateStart, nullptr, NoResult);
        return false;
    }
    transfer.window = windowOf(*reply);
    return true;
}

void sendNextData(Transfer& transfer)
{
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

void reportProgress(Transfer& transfer)
{
    const uint64_t scaled = uint64_t{transfer.sent} * 100 / transfer.task.length;
    uint8_t percent = static_cast<uint8_t>(scaled);
    if (percent > transfer.reported && percent % 10 == 0) {
        transfer.reported = percent;
        transfer.task.report(&percent, Result);
    }
}

// Waits for the next window once the current one is used up.
bool renewWindow(Transfer& transfer)
{
    reportProgress(transfer);
    const std::unique_ptr<can_frame> reply = transfer.context.bus.readSocket();
    if (!accepted(reply)) {
        transfer.task.report(nullptr, NoResult);
        return false;
    }
    transfer.window = windowOf(*reply);
    return true;
}

bool sendImage(Transfer& transfer)
{
    timespec lastProgress = monotonicNow();
    uint32_t sentAtLastProgress = 0;
    while (transfer.sent < transfer.task.length) {
        sendNextData(transfer);
        if (transfer.window == 0 && !renewWindow(transfer)) {
            return false;
        }
        if (transfer.context.aborted()) {
            return false;
        }
        const timespec now = monotonicNow();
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

bool finish(Transfer& transfer)
{
    TaskStructure& task = transfer.task;
    task.taskId = UpdateFinish;
    std::unique_ptr<can_frame> request(
        busmate_frame::make_basic(UpdateFinish, task.node, static_cast<uint8_t>(task.module)));
    sleepMicroseconds(1000);
    transfer.context.bus.writeSocket(*request);
    if (!transfer.context.bus.readSocket()) {
        task.report(nullptr, NoResult);
        return false;
    }
    uint8_t percent = 100;
    task.report(&percent, Completed);
    return true;
}

}  // namespace

bool handleDownload(TaskStructure& task, HandlerContext& context)
{
    task.frame.reset();
    task.length = static_cast<uint32_t>(std::min<size_t>(task.length, task.image.size()));
    Transfer transfer{task, context};
    const bool sent = start(transfer) && sendImage(transfer);
    std::vector<uint8_t>().swap(task.image);
    return sent && finish(transfer);
}

}  // namespace NV_CAN
