// The same 150 KB image written through libusb by dfu-util and by vardexctl into the
// bench's boot loader, emulated as a kernel USB device (25 ms poll time-out per block,
// 300 ms per erase): the write span the device saw (first erase to manifest), the wall
// time of each program and the control requests it made.
//
//   umockdev-wrapper usb_write_benchmark VARDEXCTL [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/dfu/dfu_personality.h"
#include "bench/usbdev/usb_emulation.hpp"
#include "dfu/dfuse_file.h"
#include "dfu/testing/scratch_folder.h"

// Two programs write the same random image into one emulated USB device, several runs each. main
// prepares the image as a raw file and as a DfuSe file, starts the emulation, then passes each
// command to writeOnce, which brings the device up, runs the program to its end and reads the
// flash back. A run that does not leave the exact image in flash ends the benchmark, so the
// medians printed last cover verified writes alone. The device and the emulation live through all
// runs, which is why request counts are taken as differences and the device must be gone before
// the next run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The dfu-util command in main spells this address out again as text, so the two must change
// together.
constexpr uint32_t kFlashBase = 0x08000000;
// 153600 bytes, which is exactly 75 blocks at the printed transfer size of 2048; at 25 ms each,
// the block polls alone add up to 1.875 s.
constexpr size_t kImageSize = 150 * 1024;
constexpr const char* kDfuUtil = "/usr/bin/dfu-util";

// The times mean something only when written is true: spanSeconds stays 0 if the device recorded
// no write span.
struct Measured {
    double spanSeconds = 0;
    double wallSeconds = 0;
    uint64_t requests = 0;
    bool written = false;
};

// Returns the exit code, or -1 when the program could not be spawned or was ended by a signal.
// argv must hold at least the program, given as a path, because posix_spawn does not search PATH.
int runProgram(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the call; the null entry added
    // afterwards ends the list.
    for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added: descriptor 1 must be the log before 2 is
    // duplicated from it. O_APPEND keeps the output of earlier runs.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so EINTR retries.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Checks the condition before the deadline, so it is tested at least once even if the time is
// already up.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds within) {
    const auto limit = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns nullopt when the device does not come up within 10 seconds; a program that ran but
// failed gives a result with written false instead.
std::optional<Measured> writeOnce(bench::DfuPersonality& device, bench::UsbEmulation& usb,
                                  const std::vector<std::string>& command, const std::vector<uint8_t>& image,
                                  const std::string& log) {
    if (!device.enter([](const std::string&) {})) return std::nullopt;
    if (!waitFor([&] { return !usb.deviceNode("1-1").empty(); }, std::chrono::seconds(10))) return std::nullopt;
    // Read once the device node exists, so requests counted before the program starts stay out of
    // the difference.
    const uint64_t requestsBefore = usb.counters().requests;
    const Clock::time_point start = Clock::now();
    const int status = runProgram(command, log);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    Measured measured;
    measured.wallSeconds = wall;
    measured.requests = usb.counters().requests - requestsBefore;
    const auto span = device.writeSpan();
    measured.spanSeconds = span ? std::chrono::duration<double>(*span).count() : 0;
    // The exit status alone is not enough: the flash must also match the image byte for byte.
    measured.written =
        status == 0 && span && device.readInternalFlash(kFlashBase, static_cast<uint32_t>(image.size())) == image;
    // The next run starts with the device plugged in again.
    waitFor([&] { return usb.deviceNode("1-1").empty(); }, std::chrono::seconds(10));
    return measured;
}

// Takes a copy because it sorts. With an even count it picks the upper middle value: 1, 2, 3, 4
// gives index 2, so 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: umockdev-wrapper usb_write_benchmark VARDEXCTL [RUNS]\n");
        return 2;
    }
    const std::string vardexctl = argv[1];
    // atoi turns text that is not a number into 0, which is raised to one run.
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    const dfu::testing::ScratchFolder folder("usb-write-benchmark");
    std::filesystem::create_directories(folder.path() / "usb");
    std::filesystem::create_directories(folder.path() / "dev" / "shm");
    ::setenv("VARDEX_DEVDIR", (folder.path() / "dev").c_str(), 1);
    ::unsetenv("VARDEX_USB_BUS");

    std::vector<uint8_t> image(kImageSize);
    // The fixed seed gives the same bytes on each start, so results of separate benchmark runs
    // stay comparable.
    std::mt19937 random(27);
    for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
    const std::string binary = (folder.path() / "image.bin").string();
    const std::string dfuse = (folder.path() / "image.dfu").string();
    // The temporary stream closes at the end of the statement, so the data is flushed before
    // dfu-util opens the file.
    std::ofstream(binary, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    dfu::DfuseFile file;
    dfu::Image target;
    target.name = "Internal Flash";
    target.elements.push_back({kFlashBase, image});
    file.images.push_back(std::move(target));
    if (dfu::writeDfuseFile(dfuse, file) != dfu::ResultCode::success) {
        std::fprintf(stderr, "usb_write_benchmark: cannot write %s\n", dfuse.c_str());
        return 1;
    }

    bench::DfuKnobs knobs;
    knobs.downloadPollMs = 25;
    knobs.erasePollMs = 300;
    // The folder and the port name tie this to the rest: the emulation starts on the same folder,
    // and writeOnce looks up "1-1".
    bench::DfuPersonality device((folder.path() / "usb").string(), "1-1", knobs);
    auto usb = bench::UsbEmulation::start(folder.path() / "usb");
    if (!usb) {
        std::fprintf(stderr, "usb_write_benchmark: %s\n", usb.error().message.c_str());
        return 1;
    }

    const std::string log = (folder.path() / "programs.log").string();
    struct Tool {
        const char* name;
        std::vector<std::string> command;
        std::vector<double> spans, walls;
    };
    // The order matters: the comparison at the end takes index 0 as dfu-util and index 1 as
    // vardexctl.
    std::vector<Tool> tools = {
        {"dfu-util", {kDfuUtil, "-a", "0", "-s", "0x08000000:leave", "-D", binary}, {}, {}},
        {"vardexctl", {vardexctl, "dfu-write", dfuse}, {}, {}},
    };
    std::printf("%zu KiB image, 25 ms poll per block, 300 ms per erase, transfer size 2048\n", kImageSize / 1024);
    std::printf("program    run  write span  wall time  requests\n");
    for (Tool& tool : tools) {
        for (int run = 1; run <= runs; ++run) {
            const auto measured = writeOnce(device, **usb, tool.command, image, log);
            if (!measured || !measured->written) {
                std::fprintf(stderr, "usb_write_benchmark: %s did not write the image (its output is in %s)\n",
                             tool.name, log.c_str());
                std::ifstream in(log);
                std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
                return 1;
            }
            std::printf("%-10s %3d  %8.3f s  %7.3f s  %8llu\n", tool.name, run, measured->spanSeconds,
                        measured->wallSeconds, static_cast<unsigned long long>(measured->requests));
            tool.spans.push_back(measured->spanSeconds);
            tool.walls.push_back(measured->wallSeconds);
        }
    }
    // Above 1 means vardexctl had the longer span: 2.1 s against 2.0 s gives 1.05.
    const double spanRatio = median(tools[1].spans) / median(tools[0].spans);
    const double wallDifference = median(tools[1].walls) - median(tools[0].walls);
    std::printf("median write span: vardexctl %.3f s, dfu-util %.3f s (%.2f x)\n", median(tools[1].spans),
                median(tools[0].spans), spanRatio);
    std::printf("median wall time: vardexctl %.3f s, dfu-util %.3f s (vardexctl %+.3f s)\n", median(tools[1].walls),
                median(tools[0].walls), wallDifference);
    // Outside the span: starting, finding the device and, for vardexctl, the wait for the
    // board to come back after the manifest (this device never does, so it waits it out).
    for (const Tool& tool : tools) {
        std::vector<double> outside;
        // Subtracted run by run, since a median of differences is not the difference of medians:
        // walls 5, 6, 9 with spans 2, 5, 4 give 3, 1, 5 and a median of 3, not 6 - 4 = 2.
        for (size_t i = 0; i < tool.walls.size(); ++i) outside.push_back(tool.walls[i] - tool.spans[i]);
        std::printf("median wall time outside the write span: %s %.3f s\n", tool.name, median(outside));
    }
    return 0;
}
