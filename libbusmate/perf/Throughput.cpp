#include "Throughput.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>

#include "busmate/Busmate.h"
#include "platform/MonotonicClock.h"
#include "platform/ThreadTuning.h"

namespace throughput {
namespace {

// Processor time of this process so far, user and system.
double cpuSeconds() {
#ifdef _WIN32
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e6;
#endif
}

}  // namespace

std::vector<uint8_t> imageBytes() {
    std::vector<uint8_t> image(IMAGE_BYTES);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
    }
    return image;
}

Outcome download(const std::string& port, const std::string& imageFile) {
    NV_CAN::Busmate busmate;
    busmate.openSerialport(port);
    Outcome outcome;
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool queued = busmate.updateNode(NODE, MODULE, imageFile,
                                           [&outcome](uint8_t, NV_CAN::TaskID id, void*, NV_CAN::TaskState state) {
                                               if (id == NV_CAN::UpdateFinish && state == NV_CAN::Completed) {
                                                   outcome.completed = true;
                                               }
                                           });
    if (queued) {
        busmate.waitComplete(false);
    }
    outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.cpuSeconds = cpuSeconds() - cpuBefore;
    return outcome;
}

double slotMilliseconds(int slots) {
    platform::tightenTimers(1);  // as the proxy's writer asks, where the system lets it
    const platform::FineSleeps task;
    const auto start = std::chrono::steady_clock::now();
    timespec next = platform::monotonicNow();
    for (int slot = 0; slot < slots; ++slot) {
        platform::sleepUntil(next);
        next = platform::addNanoseconds(platform::monotonicNow(), 1'000'000);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / slots;
}

void printSlots(int slots) {
    const double slot = slotMilliseconds(slots);
    std::printf("frame slots      %d paced as the proxy paces them: %.3f ms each = %.1f %% of the pacing floor\n",
                slots, slot, 100.0 / slot);
}

void printFigures(const Outcome& outcome, const std::string& imageState) {
    const double rate = static_cast<double>(IMAGE_BYTES) / outcome.wallSeconds;
    std::printf("image            %zu bytes, window %u bytes\n", IMAGE_BYTES, WINDOW);
    std::printf("download         %s, image %s\n", outcome.completed ? "completed" : "FAILED", imageState.c_str());
    std::printf("wall time        %.3f s\n", outcome.wallSeconds);
    std::printf("throughput       %.0f bytes/s = %.1f %% of the pacing floor (%.0f bytes/s; goal >= 90 %%)\n", rate,
                100.0 * rate / FLOOR_BYTES_PER_SECOND, FLOOR_BYTES_PER_SECOND);
    std::printf("cpu time         %.3f s = %.1f %% of wall time (goal < 10 %%)\n", outcome.cpuSeconds,
                100.0 * outcome.cpuSeconds / outcome.wallSeconds);
}

}  // namespace throughput
