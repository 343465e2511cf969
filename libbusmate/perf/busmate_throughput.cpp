// busmate-throughput: how close a download comes to the line's pacing floor, and what it
// costs in CPU. The simulated node runs in a child process so that the figures are the
// library's own. (Windows: busmate_throughput_win.cpp.)
#include <signal.h>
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

#include "Throughput.h"
#include "bench/compose/bench.hpp"

namespace {

using namespace throughput;

nlohmann::json scenario() {
    // The window is spliced in from WINDOW, but nodeId is a literal 5 that repeats NODE, so a
    // change to NODE must be made here too.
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
        // _exit skips the exit handlers and stdio buffers the child inherited from the parent at
        // the fork.
        _exit(2);
    }
    // The newline marks the end of the port for readLine in the parent.
    const std::string port = (*bench)->portPath(0).string() + "\n";
    (void)!write(toParent, port.data(), port.size());
    // Blocks until the parent's byte arrives, which keeps the bench running for the whole
    // download.
    char done = 0;
    (void)!read(fromParent, &done, 1);
    const auto node = (*bench)->node(0, 0);
    // count comes before at, so a node without an image for MODULE gives 'N' instead of an
    // exception.
    const bool intact = node && node->images.count(MODULE) != 0 && node->images.at(MODULE) == imageBytes();
    const char verdict = intact ? 'Y' : 'N';
    (void)!write(toParent, &verdict, 1);
    (*bench)->stop();
    _exit(0);
}

// Reads byte by byte so that nothing after the newline is consumed: the verdict follows on the
// same pipe. End of file or an error returns what has arrived so far, possibly nothing.
std::string readLine(int descriptor) {
    std::string line;
    char byte = 0;
    while (read(descriptor, &byte, 1) == 1 && byte != '\n') {
        line.push_back(byte);
    }
    return line;
}

std::optional<std::string> writeImageFile() {
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char path[] = "/tmp/busmate-throughput-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        return std::nullopt;
    }
    const std::vector<uint8_t> image = imageBytes();
    // A short write counts as a failure, so a truncated image is never downloaded.
    const bool written = write(file, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(file);
    if (!written) {
        unlink(path);
        return std::nullopt;
    }
    return std::string(path);
}

}  // namespace

int main() {
    int toParent[2];
    int fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) {
        std::perror("pipe");
        return 2;
    }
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
    // Stays 'N' if the read brings nothing, so a lost verdict counts as a failed run.
    char verdict = 'N';
    (void)!read(toParent[0], &verdict, 1);
    waitpid(child, nullptr, 0);
    printFigures(outcome, verdict == 'Y' ? "intact on the node" : "NOT intact on the node");
    // Runs after the child has been waited for, so the bench takes no CPU time from the pacing
    // measurement.
    printSlots(2000);
    return outcome.completed && verdict == 'Y' ? 0 : 1;
}
