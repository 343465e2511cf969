// busmate-throughput: how close a download comes to the line's pacing floor, and what it
// costs in CPU. The simulated node runs in a child process so that the figures are the
// library's own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"
#include "busmate/Busmate.h"

namespace {

constexpr std::size_t IMAGE_BYTES = 64 * 1024;
constexpr unsigned WINDOW = 240;
// Has to equal the nodeId written out in the scenario text.
constexpr uint8_t NODE = 5;
constexpr uint8_t MODULE = 2;
constexpr double FLOOR_BYTES_PER_SECOND = 6.0 * 1000;  // 6 bytes per frame, one frame per ms

std::vector<uint8_t> imageBytes() {
    std::vector<uint8_t> image(IMAGE_BYTES);
    // Computed the same in parent and child, so the child can check the node without being sent
    // the image. The bytes start 7, 138, 13 and repeat every 256.
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
    }
    return image;
}

nlohmann::json scenario() {
    return nlohmann::json::parse(R"({"manikins": [{"usb": {"vendor": "1a3a", "product": "0008", "serial": "PERF0001"},
        "nodes": [{"nodeId": 5, "extendedId": "0x1236", "uniqueId": "0x0000AABBCCDF", "mode": "boot",
                   "window": )" + std::to_string(WINDOW) +
                                 R"(}]}]})");
}

// Child: runs the bench, tells the parent its port, and after the parent is done reports
// whether the node holds the image it was sent.
[[noreturn]] void runBench(int toParent, int fromParent) {
    auto bench = bench::Bench::start(scenario());
    if (!bench) {
        std::fprintf(stderr, "bench: %s\n", bench.error().message.c_str());
        _exit(2);
    }
    // The newline ends the parent's readLine, which waits for this before the download starts.
    const std::string port = (*bench)->portPath(0).string() + "\n";
    (void)!write(toParent, port.data(), port.size());
    // Blocks until the parent has finished, which keeps the simulated node running throughout the
    // download.
    char done = 0;
    (void)!read(fromParent, &done, 1);
    const auto node = (*bench)->node(0, 0);
    const bool intact = node && node->images.count(MODULE) != 0 && node->images.at(MODULE) == imageBytes();
    const char verdict = intact ? 'Y' : 'N';
    (void)!write(toParent, &verdict, 1);
    (*bench)->stop();
    _exit(0);
}

std::string readLine(int descriptor) {
    std::string line;
    char byte = 0;
    // Reads single bytes so that nothing beyond the newline is taken; the verdict byte comes later
    // through the same pipe.
    while (read(descriptor, &byte, 1) == 1 && byte != '\n') {
        line.push_back(byte);
    }
    return line;
}

double seconds(const timespec& start, const timespec& end) {
    // The nanosecond part may be negative: from 1.9 s to 3.1 s the sum is 2 - 0.8 = 1.2.
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

double cpuSeconds() {
    rusage usage{};
    // Counts user and system time of this process with all its threads, not of the child, so the
    // simulated node's work stays out.
    getrusage(RUSAGE_SELF, &usage);
    const auto micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e6;
}

std::optional<std::string> writeImageFile() {
    // A writable array, because mkstemp replaces the X's in place. On success the caller has to
    // unlink the file.
    char path[] = "/tmp/busmate-throughput-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        return std::nullopt;
    }
    const std::vector<uint8_t> image = imageBytes();
    const bool written = write(file, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(file);
    if (!written) {
        unlink(path);
        return std::nullopt;
    }
    return std::string(path);
}

struct Outcome {
    bool completed = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

Outcome download(const std::string& port, const std::string& imageFile) {
    NV_CAN::Busmate busmate;
    // Opening the port lies before the first clock reading, so it is not in the figures.
    busmate.openSerialport(port);
    Outcome outcome;
    const double cpuBefore = cpuSeconds();
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const bool queued = busmate.updateNode(NODE, MODULE, imageFile,
                                           [&outcome](uint8_t, NV_CAN::TaskID id, void*, NV_CAN::TaskState state) {
                                               // Runs on the library's executor thread and writes
                                               // to a local of download; waitComplete below returns
                                               // once the queued task has run, so outcome is still
                                               // alive here and settled before it is returned.
                                               // Progress calls are ignored.
                                               if (id == NV_CAN::UpdateFinish && state == NV_CAN::Completed) {
                                                   outcome.completed = true;
                                               }
                                           });
    if (queued) {
        busmate.waitComplete(false);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    outcome.wallSeconds = seconds(start, end);
    outcome.cpuSeconds = cpuSeconds() - cpuBefore;
    return outcome;
}

void printFigures(const Outcome& outcome, bool intact) {
    // For example, 65536 bytes in 11.5 s are 5699 bytes/s, 95.0 % of the floor. The goals are
    // printed for the reader and do not affect the exit status.
    const double rate = static_cast<double>(IMAGE_BYTES) / outcome.wallSeconds;
    std::printf("image            %zu bytes, window %u bytes\n", IMAGE_BYTES, WINDOW);
    std::printf("download         %s, image %s\n", outcome.completed ? "completed" : "FAILED",
                intact ? "intact on the node" : "NOT intact on the node");
    std::printf("wall time        %.3f s\n", outcome.wallSeconds);
    std::printf("throughput       %.0f bytes/s = %.1f %% of the pacing floor (%.0f bytes/s; goal >= 90 %%)\n", rate,
                100.0 * rate / FLOOR_BYTES_PER_SECOND, FLOOR_BYTES_PER_SECOND);
    std::printf("cpu time         %.3f s = %.1f %% of wall time (goal < 10 %%)\n", outcome.cpuSeconds,
                100.0 * outcome.cpuSeconds / outcome.wallSeconds);
}

}  // namespace

int main() {
    int toParent[2];
    int fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) {
        std::perror("pipe");
        return 2;
    }
    // Forked before a Busmate exists, as a child gets a copy of the calling thread alone.
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        runBench(toParent[1], fromParent[0]);
    }
    const std::string port = readLine(toParent[0]);
    const std::optional<std::string> imageFile = writeImageFile();
    if (port.empty() || !imageFile) {
        std::fprintf(stderr, "busmate-throughput: no bench port or no image file\n");
        kill(child, SIGTERM);
        return 2;
    }
    const Outcome outcome = download(port, *imageFile);
    unlink(imageFile->c_str());
    const char done = 1;
    (void)!write(fromParent[1], &done, 1);
    // Stays N if nothing can be read, so a missing verdict counts as a damaged image.
    char verdict = 'N';
    (void)!read(toParent[0], &verdict, 1);
    waitpid(child, nullptr, 0);
    printFigures(outcome, verdict == 'Y');
    // Speed plays no part: 0 needs both the final callback and an intact image, 1 means that
    // either is missing, and 2 is kept for a failed set-up.
    return outcome.completed && verdict == 'Y' ? 0 : 1;
}
