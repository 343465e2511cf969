// Keeps the bus busy with bursts of application discoveries at a given load, for a
// given time, so that the signal can be measured; then reports the answers per device.
#include <map>

#include "BusmateFrame.h"
#include "Clock.h"
#include "Handlers.h"
#include "SendFrames.h"

namespace NV_CAN {

namespace {

constexpr int FRAMES_PER_BURST = 10;
constexpr int64_t FRAME_BUS_TIME_NS = 143'000;
constexpr int64_t SEND_MARGIN_NS = 2'000'000;
constexpr int64_t IDLE_NS = 300'000;

// The extended id links the two maps: reportDevices goes from node id to extended id, then to
// unique id and answer count.
struct Survey {
    std::map<uint32_t, uint64_t> uniqueIds;  // extended id -> unique id
    std::map<uint8_t, uint32_t> nodes;       // node id -> extended id
};

struct Timing {
    int64_t burstNs;
    int64_t periodNs;
    int64_t sendTimeoutNs;
};

struct Counters {
    uint64_t framesSent = 0;
    uint64_t iterations = 0;
    uint64_t overruns = 0;
    std::map<uint32_t, uint64_t> answers;  // extended id -> answers counted
};

// Asks boot loaders and applications alike before the first burst. A repeated answer overwrites
// its map entry, so a device that answers twice counts once in the load calculation.
Survey survey(HandlerContext& context) {
    Survey found;
    std::list<can_frame*> frames{busmate_frame::make_discover(0), busmate_frame::make_discover_app(0)};
    sendFrames(context, std::move(frames), SendWindows{},
               [&found](can_frame*, uint32_t extendedId, TaskID, uint8_t node, uint64_t uniqueId) {
                   found.uniqueIds[extendedId] = uniqueId;
                   found.nodes[node] = extendedId;
                   return true;
               });
    return found;
}

// Each request is expected to draw one answer per device, hence devices + 1 frames. With 3 devices
// and a load of 50, a burst takes 4 * 143,000 * 10 = 5,720,000 ns, the period is 11,440,000 ns and
// the send timeout 7,720,000 ns. The load must not be 0, as it is the divisor.
Timing timingFor(size_t devices, uint8_t busLoad) {
    Timing timing{};
    timing.burstNs = static_cast<int64_t>(devices + 1) * FRAME_BUS_TIME_NS * FRAMES_PER_BURST;
    timing.periodNs = timing.burstNs * 100 / busLoad;
    timing.sendTimeoutNs = timing.burstNs + SEND_MARGIN_NS;
    // At high loads the margin would outlast the period. With 3 devices and a load of 100 the
    // timeout of 7,720,000 ns exceeds the 5,720,000 ns period and becomes 6,020,000 ns.
    if (timing.sendTimeoutNs > timing.periodNs) {
        timing.sendTimeoutNs = timing.periodNs + IDLE_NS;
    }
    return timing;
}

bool runBurst(HandlerContext& context, const Timing& timing, Counters& counters) {
    std::list<can_frame*> burst;
    for (int i = 0; i < FRAMES_PER_BURST; ++i) {
        burst.push_back(busmate_frame::make_discover_app(0));
    }
    counters.framesSent += FRAMES_PER_BURST;
    const SendWindows windows{static_cast<long>(timing.sendTimeoutNs), static_cast<long>(IDLE_NS), 1};
    return sendFrames(context, std::move(burst), windows,
                      [&counters](can_frame* reply, uint32_t extendedId, TaskID, uint8_t, uint64_t) {
                          // Only application discovery answers count, since the drop rate compares
                          // them with the application discoveries sent.
                          if (reply->data[0] == DiscoverApp) {
                              ++counters.answers[extendedId];
                          }
                          return true;
                      });
}

// Adds to totalDropped without clearing it, so the caller must start it at 0. With 1000 frames
// sent and 990 answers, a device has dropped 10, a rate of 1 percent; one that never answered a
// burst has dropped them all.
void reportDevices(TaskStructure& task, const Survey& found, const Counters& counters, uint64_t& totalDropped) {
    for (const auto& [node, extendedId] : found.nodes) {
        const auto answered = counters.answers.find(extendedId);
        const uint64_t answers = answered == counters.answers.end() ? 0 : answered->second;
        // A device that answers more often than asked has dropped nothing.
        const uint64_t dropped = answers >= counters.framesSent ? 0 : counters.framesSent - answers;
        const float rate = counters.framesSent == 0
                               ? 0.0f
                               : 100.0f * static_cast<float>(dropped) / static_cast<float>(counters.framesSent);
        totalDropped += dropped;
        const auto unique = found.uniqueIds.find(extendedId);
        EyeDeviceRecord record{extendedId, unique == found.uniqueIds.end() ? 0 : unique->second, dropped, rate};
        task.report(node, EyeDiagram, &record, Result);
    }
}

}  // namespace

bool handleEyeDiagram(TaskStructure& task, HandlerContext& context) {
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    int64_t duration = 1;
    uint8_t busLoad = 50;
    if (frame && frame->can_dlc > 5) {
        // Bytes 1 to 4 give the duration in seconds, and the mask keeps it within 31 bits. Without
        // a frame of at least 6 bytes, the run lasts 1 second at a load of 50.
        duration = static_cast<int64_t>(littleEndianOf(*frame, 1, 4) & 0x7FFFFFFFu);
        busLoad = frame->data[5];
    }
    frame.reset();
    // Must come before timingFor, which divides by the load.
    if (busLoad == 0) {
        task.report(nullptr, NoResult);
        return false;
    }

    const Survey found = survey(context);
    const Timing timing = timingFor(found.uniqueIds.size(), busLoad);
    Counters counters;
    const timespec start = context.clock.now();
    for (;;) {
        const timespec burstStart = context.clock.now();
        if (!runBurst(context, timing, counters)) {
            return false;
        }
        const timespec now = context.clock.now();
        const int64_t burstNs = toNanoseconds(timeDiff(burstStart, now));
        ++counters.iterations;
        // Sleeping out the rest of the period brings the average load down to the one asked for. A
        // burst that fills its period or exceeds it is followed at once by the next and counted as
        // an overrun.
        if (timing.periodNs > burstNs) {
            context.clock.sleepMicroseconds((timing.periodNs - burstNs) / 1000);
        } else {
            ++counters.overruns;
        }
        // Checked only after a burst, so even a duration of 0 sends one.
        if (elapsedSeconds(start, now) >= duration) {
            break;
        }
    }

    if (!task.callback) {
        return true;
    }
    uint64_t totalDropped = 0;
    reportDevices(task, found, counters, totalDropped);
    // The second figure is the expected traffic, requests plus one answer per device: 100 requests
    // to 3 devices make 400 frames.
    EyeSummaryRecord summary{counters.framesSent, counters.framesSent * (found.uniqueIds.size() + 1), totalDropped,
                             counters.iterations, counters.overruns};
    task.report(0, EyeDiagram, &summary, Completed);
    return true;
}

}  // namespace NV_CAN
